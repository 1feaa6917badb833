#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// What a finished child process left behind.
struct ChildProcessResult {
    /// The exit status; 128 + the signal number when a signal ended it.
    int exitStatus = 0;
    std::string standardOutput;
    std::string standardError;
};

/// Thrown when a child process cannot be started; `errorNumber` is the errno value.
struct ChildProcessStartError {
    int errorNumber = 0;
    std::string description;
};

/// Runs a program with an argument vector (never through a shell), looked up on PATH when the
/// first argument holds no '/'. Feeds `standardInput` (or /dev/null when absent), collects both
/// output streams and waits for the child, so that no zombie is left behind. Throws
/// ChildProcessStartError when the program cannot be started.
ChildProcessResult runChildProcess(const std::vector<std::string>& arguments,
                                   const std::optional<std::string>& standardInput = std::nullopt);

} // namespace corvane
