#pragma once

#include "platform/worker_threads.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

/// The processes the script asked about. Each one's /proc/<pid>/stat file is kept open, so that asking
/// again reads the file without looking its path up. An open file stays bound to the process it was
/// opened for: once that process has ended, reading it fails and the file is closed, so a pid that is
/// used again is read from a file of its own. Belongs to one Lua state, whose calls run one at a time.
class ProcessFiles {
public:
    ProcessFiles();
    ~ProcessFiles();
    ProcessFiles(const ProcessFiles&) = delete;
    ProcessFiles& operator=(const ProcessFiles&) = delete;

    /// The state of process `pid` (decimal digits) as it is now.
    ProcessState state(const std::string& pid);

    /// The states of processes `pids` as they are now: the processes whose stat files are kept are
    /// read on a few threads at once, the others one by one. A pid that is no decimal number has none.
    std::vector<ProcessState> states(const std::vector<std::string>& pids);

private:
    void forget(std::unordered_map<std::string, int>::iterator file);
    /// Opens and reads the stat file of `pid`, keeping it open when there is room.
    std::size_t readAndKeep(const std::string& pid, char* buffer, std::size_t size);
    /// Whether there is room for one more file, once the files of processes that have ended are closed.
    /// Finding those reads every kept file, so while the table stays full it is done again only after
    /// as many refusals as the table holds files.
    bool makeRoom();

    std::unordered_map<std::string, int> files_;
    /// Threads that read stat files at once besides the calling one.
    WorkerThreads helpers_{3};
    std::size_t capacity_ = 256;
    std::size_t refusalsSinceSearch_ = 0;
};

} // namespace corvane
