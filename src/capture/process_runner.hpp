#pragma once

#include <string>
#include <vector>

namespace corvane {

struct ProcessResult {
    int exitStatus = -1; ///< -1 when the program was ended by a signal
    std::string output;
};

/// Runs a program found on PATH with an argument vector (never a shell), standard input from /dev/null,
/// standard error discarded, and collects its standard output. Fails with `CaptureError` when the
/// program cannot be started or writes more than `maximumOutput` bytes.
ProcessResult runProgram(const std::vector<std::string>& arguments, std::size_t maximumOutput = 64u << 20);

} // namespace corvane
