/*
 * Starts a program with posix_spawnp and reads its standard output through a pipe until end of
 * file, or until the output would pass the limit, and then reaps the child. The pipe is made
 * close-on-exec, so only the dup2'ed copy reaches the child, as its standard output. FileActions
 * owns the spawn file actions and frees them when the call ends, whether it returns or throws.
 */
#include "capture/process_runner.hpp"

#include "capture/capture_error.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane {

namespace {

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// Retries the wait after EINTR. It gives the exit code for a normal exit, and -1 for a failed wait
// or any other ending, such as a signal.
int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

ProcessResult runProgram(const std::vector<std::string>& arguments, std::size_t maximumOutput) {
    if (arguments.empty())
        throw CaptureError("no program to run");
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw CaptureError(std::string("cannot create a pipe: ") + std::strerror(errno));

    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawnError = posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
    // Closed whether or not the spawn worked: a write end left open here would keep read from ever
    // returning 0.
    close(pipeEnds[1]);
    if (spawnError != 0) {
        close(pipeEnds[0]);
        throw CaptureError("cannot run " + arguments[0] + ": " + std::strerror(spawnError));
    }

    ProcessResult result;
    bool tooLong = false;
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        // Example: with a limit of 100 and 90 bytes kept, a read of 20 stops the loop before
        // appending, so the output never grows past the limit.
        if (result.output.size() + static_cast<std::size_t>(count) > maximumOutput) {
            tooLong = true;
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeEnds[0]); // a program still writing gets SIGPIPE and ends
    // The child is reaped even when the output was too long, before the error is thrown.
    result.exitStatus = waitFor(pid);
    if (tooLong)
        throw CaptureError(arguments[0] + " wrote too much output");
    return result;
}

} // namespace corvane
