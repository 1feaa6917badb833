#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// What the terminal script learns of one process: the foreground process group of the terminal that
/// controls it and the program it runs.
struct ProcessState {
    std::optional<std::string> foregroundGroup;
    std::optional<std::string> program;
};

/// Whether `pid` is a process id as /proc names it: decimal digits, and not too many of them.
bool isProcessId(std::string_view pid);

/// The state of process `pid` (decimal digits) as it is now: the eighth field of /proc/<pid>/stat and
/// the resolved path that its /proc/<pid>/exe link names, each missing when it cannot be read.
ProcessState processState(const std::string& pid);

/// processState() for every pid of `pids`, in their order; a long list is read on the shared worker
/// threads as well. A pid that is no decimal number has no state.
std::vector<ProcessState> processStates(const std::vector<std::string>& pids);

} // namespace corvane
