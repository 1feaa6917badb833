#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>

namespace corvane {

/// A started child (startChildProcess) that a thread of its own reaps as soon as it ends, so that it
/// never lingers as a zombie while nobody asks after it. Nothing else may reap it. Ending the object
/// kills the child with its process group unless it has ended, and waits for it.
class ReapedChildProcess {
public:
    /// Takes over `child`. Throws ChildProcessStartError, the child killed and reaped, when no thread
    /// can be started for it.
    explicit ReapedChildProcess(pid_t child);
    ~ReapedChildProcess();
    ReapedChildProcess(const ReapedChildProcess&) = delete;
    ReapedChildProcess& operator=(const ReapedChildProcess&) = delete;

    /// The exit status (as ChildProcessResult has it) once the child has ended; no value before.
    std::optional<int> exitStatus();

    /// Waits until the child has ended, until `end` at most (without an end, as long as it takes), and
    /// gives its exit status; no value when `end` passed first.
    std::optional<int> wait(std::optional<std::chrono::steady_clock::time_point> end);

    /// Kills the child with its whole process group unless it has ended, and gives its exit status.
    int kill();

    /// Asks the child to end (SIGTERM to its process group) unless it has ended, so that it can end what
    /// it started outside its group; kills it with its whole process group when it has not ended within
    /// `grace`; and gives its exit status.
    int end(std::chrono::milliseconds grace);

private:
    void reapWhenEnded();

    const pid_t child_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<int> status_; ///< set, under the mutex, once the child is reaped
    std::thread reaper_;
};

} // namespace corvane
