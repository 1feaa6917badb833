#pragma once

#include "capture_protocol/capture_exchange.hpp"
#include "platform/child_process.hpp"
#include "platform/reaped_child_process.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace corvane {

/// Keeps one capture program running to serve captures (`<tool> --serve <idle milliseconds>`) and hands
/// it one capture at a time, sparing each capture the start of a process and the loading of its fonts.
/// A program that has ended, by its idle time or otherwise, is reaped at once and replaced by a new one
/// at the next capture. Its owner runs one capture at a time.
class KeptCaptureProgram {
public:
    /// With a `stop`, a capture under way when it is stopped ends the program and throws
    /// ChildProcessStopped, and none starts after it.
    KeptCaptureProgram(std::filesystem::path tool, std::chrono::milliseconds idleTime,
                       const ChildProcessStop* stop = nullptr);
    /// Closes the program's input, which ends it with the tmux it runs, and reaps it.
    ~KeptCaptureProgram();
    KeptCaptureProgram(const KeptCaptureProgram&) = delete;
    KeptCaptureProgram& operator=(const KeptCaptureProgram&) = delete;

    /// Has the program carry out one capture, and gives its answer: the status, and the message of a
    /// failure. A program that is found to have ended without reading the whole request (its input
    /// closed, its idle time over) is replaced and the request sent once more; one that ended after
    /// reading it may have carried it out, and is not asked again: its own exit status is the capture's.
    /// An answer that does not read as one ends the program and fails the capture with status 1 and the
    /// message "its answer does not read as one".
    /// Throws ChildProcessStartError when the program cannot be started, and ChildProcessTimeout when the
    /// capture is not answered within `deadline`: the program has then been ended, and the next capture
    /// starts another.
    capture_exchange::Answer capture(const capture_exchange::Request& request,
                                     std::chrono::milliseconds deadline);

private:
    /// What became of one request.
    struct Exchange {
        enum class Outcome { answered, unread, ended } outcome = Outcome::ended;
        int status = 0;
        std::string message;
    };

    void start();
    /// Forgets a program that has ended by now; true when none runs any longer.
    bool reapIfEnded();
    /// Waits (until `end` at most) for the program that closed its end to finish, and gives its status.
    int reap(std::chrono::steady_clock::time_point end, std::chrono::milliseconds deadline);
    /// Ends the program, and the tmux it runs, and forgets it.
    void abandon();
    /// Closes our end of the program's socket and lets go of the program, which has ended.
    void forget();
    [[noreturn]] void killForDeadline(std::chrono::milliseconds deadline);
    /// Waits until the program's socket is ready for `events`, or until `end`, when the program is killed
    /// for the deadline; false when the wait itself fails.
    bool waitFor(short events, std::chrono::steady_clock::time_point end, std::chrono::milliseconds deadline);
    /// Sends the request and reads the answer.
    Exchange ask(const std::string& request, std::chrono::steady_clock::time_point end,
                 std::chrono::milliseconds deadline);

    std::filesystem::path tool_;
    std::chrono::milliseconds idleTime_;
    const ChildProcessStop* stop_;
    std::unique_ptr<ReapedChildProcess> program_;
    int socket_ = -1; ///< our end of the program's standard input and output
};

} // namespace corvane
