#pragma once

#include "platform/platform_error.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane {

/// What a finished child process left behind.
struct ChildProcessResult {
    /// The exit status; 128 + the signal number when a signal ended it.
    int exitStatus = 0;
    std::string standardOutput;
    std::string standardError;
};

/// Thrown when a child process cannot be started: the failed call's error (systemCallError: the POSIX
/// domain, the errno value as its code, and what was called in the description).
class ChildProcessStartError : public PlatformError {
public:
    ChildProcessStartError(int errorNumber, const std::string& call);
};

/// Thrown when a child process outlived its deadline. By then the child and every process of its
/// process group have been killed and the child reaped.
class ChildProcessTimeout : public std::exception {
public:
    explicit ChildProcessTimeout(std::chrono::milliseconds deadline);

    std::chrono::milliseconds deadline;

    /// "the program did not end within <deadline> ms".
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

/// Thrown when a child process was stopped through its ChildProcessStop. By then the child and every
/// process of its process group have been killed and the child reaped.
class ChildProcessStopped : public std::exception {
public:
    /// "the program was stopped".
    const char* what() const noexcept override { return "the program was stopped"; }
};

/// Lets another thread end, at once, the children that runChildProcess runs with it, and keeps any
/// later one from starting: for an application that quits while a child still runs. stop() may be
/// called from any thread, any number of times; once stopped, it stays so.
class ChildProcessStop {
public:
    ChildProcessStop();
    ~ChildProcessStop();
    ChildProcessStop(const ChildProcessStop&) = delete;
    ChildProcessStop& operator=(const ChildProcessStop&) = delete;

    void stop();
    bool stopped() const;
    /// A descriptor that becomes readable once stop() has been called, to be polled beside others.
    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
};

/// Runs a program with an argument vector (never through a shell), looked up on PATH when the
/// first argument holds no '/', in a process group of its own, with no descriptor of ours but its
/// standard input, output and error. Feeds `standardInput` (or nothing
/// when absent), collects both output streams and waits for the child, so that no zombie is left
/// behind. With a `deadline`, a child that has not ended in that time is killed with its whole
/// process group and ChildProcessTimeout is thrown. Throws ChildProcessStartError when the program
/// cannot be started. With a `stop`, a child running when it is stopped is killed likewise and
/// ChildProcessStopped is thrown; none is started once it has been stopped.
ChildProcessResult runChildProcess(const std::vector<std::string>& arguments,
                                   const std::optional<std::string>& standardInput = std::nullopt,
                                   std::optional<std::chrono::milliseconds> deadline = std::nullopt,
                                   const ChildProcessStop* stop = nullptr);

/// Starts a program as runChildProcess does (an argument vector, a process group of its own, signals
/// as they are by default) with the given descriptors as its standard input, output and error (-1
/// leaves that stream inherited), and gives its process id. The caller reaps it. Throws
/// ChildProcessStartError when the program cannot be started.
pid_t startChildProcess(const std::vector<std::string>& arguments, int standardInput, int standardOutput,
                        int standardError);

/// Kills a started child with its whole process group, and reaps it.
void killChildProcess(pid_t child);

/// Reaps a started child and gives its exit status (as ChildProcessResult has it), waiting until `end`
/// at most (without an end, as long as it takes); no value when `end` passed first.
std::optional<int> waitForChildProcess(pid_t child, std::optional<std::chrono::steady_clock::time_point> end);

} // namespace corvane
