/*
 * Starts programs with posix_spawnp, each in its own process group, and runs them to completion
 * with an optional deadline and an optional stop. `runChildProcess` creates three pipes and spawns
 * the child on them. It then polls in one loop that feeds standard input without blocking and
 * collects output and error until all three are closed, and after that reaps the child through
 * `waitForChild`. On a passed deadline or a stop, the whole group is killed with SIGKILL and
 * reaped before the exception is thrown. `ChildProcessStop` wraps an eventfd that another thread
 * writes to, so that a poll wakes on it.
 */
#include "platform/child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// This process's environment, passed unchanged to every spawned program.
extern char** environ;

namespace corvane {

ChildProcessStartError::ChildProcessStartError(int errorNumber, const std::string& call)
    : PlatformError(systemCallError(errorNumber, call)) {}

// Keeps the deadline for callers, plus a message naming it, e.g. "the program did not end within
// 5000 ms".
ChildProcessTimeout::ChildProcessTimeout(std::chrono::milliseconds deadline)
    : deadline(deadline),
      what_("the program did not end within " + std::to_string(deadline.count()) + " ms") {}

namespace {

class Pipe {
public:
    Pipe() {
        // O_CLOEXEC keeps both ends out of programs spawned at the same time by other threads. The
        // child gets its ends only through dup2, which clears the flag on the copy.
        if (::pipe2(ends_, O_CLOEXEC) != 0) {
            throw ChildProcessStartError{errno, "pipe2"};
        }
    }
    // Closes any end still open, so a throw anywhere in runChildProcess releases every descriptor.
    ~Pipe() {
        closeReadEnd();
        closeWriteEnd();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int readEnd() const { return ends_[0]; }
    int writeEnd() const { return ends_[1]; }
    void closeReadEnd() { closeEnd(0); }
    void closeWriteEnd() { closeEnd(1); }

private:
    // Setting a closed end to -1 makes a second close a no-op, and it lets writeEnd() >= 0 mean
    // the end is still open.
    void closeEnd(int index) {
        if (ends_[index] >= 0) {
            ::close(ends_[index]);
            ends_[index] = -1;
        }
    }
    int ends_[2] = {-1, -1};
};

class SpawnActions {
public:
    // The destructor releases the file actions on every exit from startChildProcess, a throw
    // included.
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

/// Writes to a pipe whose reader may have gone without letting SIGPIPE end the process: the signal
/// is blocked in this thread for the write and a pending one is consumed afterwards.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t written;
    do {
        // Retries on EINTR. In runChildProcess the descriptor is non-blocking, so a full pipe
        // gives EAGAIN rather than a wait.
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    // errno is saved here because sigpending, sigtimedwait and pthread_sigmask may change it; it
    // is restored before returning.
    const int writeError = errno;
    if (written < 0 && writeError == EPIPE) {
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE raised by this write stays pending while blocked. Taking it with a zero
        // timeout stops it from being delivered once the old mask returns.
        if (sigismember(&pending, SIGPIPE)) {
            const timespec noWait{0, 0};
            while (::sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
            }
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeError;
    return written;
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

/// The milliseconds left until `end` as poll() takes them: -1 without an end, 0 once it has passed.
int pollTimeout(const Deadline& end) {
    if (!end) {
        return -1;
    }
    // The remaining time is rounded up, so 0.3 ms left gives 1 rather than 0 and the deadline is
    // not seen as passed early. A passed end clamps to 0, and a far one to INT_MAX.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*end - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

int exitStatusOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        // A child ended by a signal is reported shell-style, so SIGKILL (9) gives 137.
        return 128 + WTERMSIG(status);
    }
    // Any other status also maps to 128.
    return 128;
}

/// Reaps the child and gives its exit status, or no value when `end` passed first or `stop` was stopped.
std::optional<int> waitForChild(pid_t child, const Deadline& end, const ChildProcessStop* stop = nullptr) {
    int status = 0;
    // With neither a deadline nor a stop the wait simply blocks. A waitpid failure other than
    // EINTR is reported as 128.
    if (!end && !stop) {
        while (::waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) {
                return 128;
            }
        }
        return exitStatusOf(status);
    }
    // A descriptor that becomes readable when the child ends, so that the wait needs no polling.
    const int exitNotice = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    std::optional<int> result;
    for (;;) {
        // WNOHANG checks first, so a child that has already ended is reaped without waiting; any
        // failure other than EINTR gives 128.
        const pid_t reaped = ::waitpid(child, &status, WNOHANG);
        if (reaped == child || (reaped < 0 && errno != EINTR)) {
            result = reaped == child ? exitStatusOf(status) : 128;
            break;
        }
        const int timeout = pollTimeout(end);
        // This check runs after the reap attempt, so a child that ended right at the deadline is
        // still reported.
        if (timeout == 0 || (stop && stop->stopped())) {
            break;
        }
        if (exitNotice >= 0) {
            // The stop's eventfd is watched as well, so a stop wakes the wait; poll ignores the
            // entry when its descriptor is -1.
            pollfd watched[2] = {{exitNotice, POLLIN, 0}, {stop ? stop->descriptor() : -1, POLLIN, 0}};
            ::poll(watched, 2, timeout);
        } else {
            // If pidfd_open failed, the loop sleeps in steps of at most 5 ms between checks
            // instead.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout, 5)));
        }
    }
    if (exitNotice >= 0) {
        ::close(exitNotice);
    }
    // No value means the child was not reaped, so the caller has to kill and reap it, as
    // runChildProcess does.
    return result;
}

/// Ends the child and everything it started in its process group, and reaps it.
void killProcessGroup(pid_t child) {
    ::kill(-child, SIGKILL);
    int status = 0;
    // Waits for the killed child so that it is reaped; a failure other than EINTR ends the loop.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

// Non-blocking, so stop() never waits, and close-on-exec, so spawned programs do not inherit it.
ChildProcessStop::ChildProcessStop() : descriptor_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (descriptor_ < 0) {
        throw ChildProcessStartError{errno, "eventfd"};
    }
}

ChildProcessStop::~ChildProcessStop() {
    ::close(descriptor_);
}

void ChildProcessStop::stop() {
    // Adds one to the counter. Nothing ever reads the counter back, so once stopped it stays
    // stopped, and a second stop() only raises the count.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(descriptor_, &one, sizeof one);
}

bool ChildProcessStop::stopped() const {
    pollfd watched{descriptor_, POLLIN, 0};
    // A zero timeout makes this a check that never waits.
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN) != 0;
}

pid_t startChildProcess(const std::vector<std::string>& arguments, int standardInput, int standardOutput,
                        int standardError) {
    // argv[0] names the program that posix_spawnp looks up in PATH, so an empty list cannot be
    // started.
    if (arguments.empty()) {
        throw ChildProcessStartError{EINVAL, "start a program without a name"};
    }
    SpawnActions actions;
    const int descriptors[3] = {standardInput, standardOutput, standardError};
    for (int target = 0; target < 3; ++target) {
        // A negative descriptor leaves that stream as it is in this process; passing -1 for
        // standard error, for example, hands on ours.
        if (descriptors[target] >= 0) {
            ::posix_spawn_file_actions_adddup2(actions.get(), descriptors[target], target);
        }
    }
    // The child gets its three streams and nothing else of ours, even a descriptor that a library
    // opened without close-on-exec: a tmux server started so would keep it for as long as it runs.
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    // A child must not inherit a blocked or ignored SIGPIPE, nor any other signal state of ours.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaultSignals;
    sigemptyset(&defaultSignals);
    // Only SIGPIPE is reset to its default action. The empty mask unblocks every signal in the
    // child, including a SIGPIPE that writeWithoutSigpipe may be blocking in this thread.
    sigaddset(&defaultSignals, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes, &noSignals);
    ::posix_spawnattr_setsigdefault(&attributes, &defaultSignals);
    // A group of its own, so that a child past its deadline can be ended with all it started.
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes,
                               POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    // argv points into `arguments`, which therefore must outlive the spawn call. The const_cast
    // exists because posix_spawnp takes char* const[].
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    // posix_spawnp returns its error number instead of setting errno, so that number is what gets
    // passed on.
    const int spawnError = ::posix_spawnp(&child, argv[0], actions.get(), &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) {
        throw ChildProcessStartError{spawnError, "start " + arguments.front()};
    }
    return child;
}

void killChildProcess(pid_t child) {
    killProcessGroup(child);
}

std::optional<int> waitForChildProcess(pid_t child,
                                       std::optional<std::chrono::steady_clock::time_point> end) {
    return waitForChild(child, end);
}

ChildProcessResult runChildProcess(const std::vector<std::string>& arguments,
                                   const std::optional<std::string>& standardInput,
                                   std::optional<std::chrono::milliseconds> deadline,
                                   const ChildProcessStop* stop) {
    // The end is fixed before any work, so pipe setup and spawning also count against the
    // deadline.
    const Deadline end = deadline ? Deadline(std::chrono::steady_clock::now() + *deadline) : std::nullopt;
    if (arguments.empty()) {
        throw ChildProcessStartError{EINVAL, "start a program without a name"};
    }
    // A stop that is already set throws before anything is spawned.
    if (stop && stop->stopped()) {
        throw ChildProcessStopped{};
    }
    // The pipes exist before the child starts, so their destructors close every end on any throw
    // below.
    Pipe input;
    Pipe output;
    Pipe error;

    const pid_t child = startChildProcess(arguments, input.readEnd(), output.writeEnd(), error.writeEnd());
    // The parent closes the child's ends so that end of file reaches output and error once every
    // process holding them has closed them.
    input.closeReadEnd();
    output.closeWriteEnd();
    error.closeWriteEnd();

    // Binding the temporary to a const reference extends its life to the end of the function.
    const std::string& toWrite = standardInput ? *standardInput : std::string();
    size_t writtenBytes = 0;
    // Empty input closes the pipe at once, so the child reads end of file straight away. Otherwise
    // non-blocking writes keep a child that does not read from stalling the loop.
    if (toWrite.empty()) {
        input.closeWriteEnd();
    } else {
        ::fcntl(input.writeEnd(), F_SETFL, ::fcntl(input.writeEnd(), F_GETFL) | O_NONBLOCK);
    }

    ChildProcessResult result;
    bool outputOpen = true;
    bool errorOpen = true;
    char buffer[16384];
    // The loop runs until output and error reach end of file and all input is written or
    // abandoned; the child is reaped only after that.
    while (outputOpen || errorOpen || input.writeEnd() >= 0) {
        // At most four entries: output, error, input and the stop descriptor.
        pollfd watched[4];
        nfds_t count = 0;
        if (outputOpen) {
            watched[count++] = {output.readEnd(), POLLIN, 0};
        }
        if (errorOpen) {
            watched[count++] = {error.readEnd(), POLLIN, 0};
        }
        if (input.writeEnd() >= 0) {
            watched[count++] = {input.writeEnd(), POLLOUT, 0};
        }
        if (stop) {
            watched[count++] = {stop->descriptor(), POLLIN, 0};
        }
        const int timeout = pollTimeout(end);
        // Once the deadline has passed, the group is killed and reaped before the throw, so no
        // child is left behind.
        if (timeout == 0) {
            killProcessGroup(child);
            throw ChildProcessTimeout{*deadline};
        }
        const int ready = ::poll(watched, count, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Any other poll failure leaves the loop, and the code goes on to reap the child.
            break;
        }
        for (nfds_t index = 0; index < count; ++index) {
            const pollfd& entry = watched[index];
            if (entry.revents == 0) {
                continue;
            }
            // Any event on the stop descriptor ends the run at once, even if output is still
            // pending.
            if (stop && entry.fd == stop->descriptor()) {
                killProcessGroup(child);
                throw ChildProcessStopped{};
            }
            if (entry.fd == input.writeEnd()) {
                const ssize_t written = writeWithoutSigpipe(entry.fd, toWrite.data() + writtenBytes,
                                                            toWrite.size() - writtenBytes);
                if (written > 0) {
                    writtenBytes += static_cast<size_t>(written);
                }
                // EAGAIN means the pipe is full. Any other error, such as EPIPE from a child that
                // closed its input, abandons the rest of the input.
                if ((written < 0 && errno != EAGAIN) || writtenBytes == toWrite.size()) {
                    input.closeWriteEnd();
                }
                continue;
            }
            // Readiness includes POLLHUP, in which case read returns 0 and the stream is marked
            // closed.
            const ssize_t readBytes = ::read(entry.fd, buffer, sizeof buffer);
            if (readBytes < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            const bool isOutput = entry.fd == output.readEnd();
            if (readBytes <= 0) {
                (isOutput ? outputOpen : errorOpen) = false;
                continue;
            }
            (isOutput ? result.standardOutput : result.standardError)
                .append(buffer, static_cast<size_t>(readBytes));
        }
    }
    // Normally this end is already closed; the call covers a loop left by a poll failure.
    input.closeWriteEnd();
    // The same deadline and stop still apply while the child finishes after closing its streams.
    const std::optional<int> exitStatus = waitForChild(child, end, stop);
    if (!exitStatus) {
        killProcessGroup(child);
        // A stop decides the exception ahead of a timeout; without a stop, no value can only mean
        // the deadline passed.
        if (stop && stop->stopped()) {
            throw ChildProcessStopped{};
        }
        throw ChildProcessTimeout{*deadline};
    }
    result.exitStatus = *exitStatus;
    return result;
}

} // namespace corvane
