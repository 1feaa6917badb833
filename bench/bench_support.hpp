#pragma once

// What the benchmarks share: starting a program with its own environment, a program on a pair of
// pipes (the relay, as an MCP client runs it), and the raw tmux commands a handler is measured against.

#include "support/line_reader.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvane::bench {

/// Starts `arguments[0]` with exactly `environment`, its standard input and output on `input` and
/// `output` where they are not -1. Exits the benchmark when the program cannot start.
inline pid_t spawnWith(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                       int input, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    std::vector<std::string> argumentCopy = arguments, environmentCopy = environment;
    std::vector<char*> argv, envp;
    for (auto& argument : argumentCopy)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& entry : environmentCopy)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::perror("posix_spawn");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

/// A program on a pair of pipes: text written to its standard input, lines read from its standard
/// output. A failed write or read aborts: the benchmark has nothing left to measure.
class PipedProcess {
public:
    PipedProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            std::abort();
        pid_ = spawnWith(arguments, environment, input[0], output[1]);
        ::close(input[0]);
        ::close(output[1]);
        toProcess_ = input[1];
        fromProcess_ = output[0];
        output_ = testing::LineReader(fromProcess_);
    }
    ~PipedProcess() { finish(); }
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    pid_t pid() const { return pid_; }

    void write(const std::string& text) {
        if (::write(toProcess_, text.data(), text.size()) != ssize_t(text.size()))
            std::abort();
    }

    /// The next line, without its line break.
    std::string readLine() {
        std::optional<std::string> line = output_.next();
        if (!line)
            std::abort();
        return *line;
    }

    /// Closes both pipes and waits for the program to exit; its peak resident memory in kB (0 once it
    /// has been waited for).
    long finish() {
        if (pid_ == 0)
            return 0;
        ::close(toProcess_);
        ::close(fromProcess_);
        int status = 0;
        rusage usage{};
        ::wait4(pid_, &status, 0, &usage);
        pid_ = 0;
        return usage.ru_maxrss;
    }

private:
    pid_t pid_ = 0;
    int toProcess_ = -1, fromProcess_ = -1;
    testing::LineReader output_{-1};
};

/// tmux commands, each a list of arguments, as the arguments of one tmux run: joined by ";".
inline std::vector<std::string> tmuxSequence(std::initializer_list<std::vector<std::string>> commands) {
    std::vector<std::string> arguments;
    for (const auto& command : commands) {
        if (!arguments.empty())
            arguments.push_back(";");
        arguments.insert(arguments.end(), command.begin(), command.end());
    }
    return arguments;
}

/// The raw form of a sent command: the text on standard input pasted into `pane` as one bracketed paste,
/// then Enter.
inline std::vector<std::string> rawSendCommand(const std::string& pane) {
    return tmuxSequence({{"load-buffer", "-b", "corvane-bench", "-"},
                         {"copy-mode", "-q", "-t", pane},
                         {"paste-buffer", "-d", "-p", "-r", "-b", "corvane-bench", "-t", pane},
                         {"send-keys", "-t", pane, "Enter"}});
}

/// The raw form of a focus: `pane` of `session` brought to the front, the session marked as the front one.
inline std::vector<std::string> rawFocus(const std::string& session, const std::string& pane) {
    return tmuxSequence({{"select-window", "-t", session},
                         {"select-pane", "-t", pane},
                         {"set-option", "-t", session, "@corvane-front", "1"}});
}

/// The raw form of a sent key: the focus, then End pressed three times in `pane`.
inline std::vector<std::string> rawSendKey(const std::string& session, const std::string& pane) {
    std::vector<std::string> arguments = rawFocus(session, pane);
    arguments.insert(arguments.end(), {";", "send-keys", "-t", pane, "-N", "3", "End"});
    return arguments;
}

} // namespace corvane::bench
