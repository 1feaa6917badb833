#pragma once

#include "capture/capture_runner.hpp"
#include "platform/child_process.hpp"

#include <chrono>

namespace corvane {

/// The status the program exits with when it was told to stop.
inline constexpr int stoppedExitStatus = 1;

/// Serves the captures requested on `input` (capture_exchange's requests), one after another, each
/// answered on `output` before the next is read. Ends when `input` ends (status 0), when no request
/// has begun to arrive within `idleTime` (capture_exchange::idleExitStatus), on a request that does
/// not read as one (status 1, after answering it so: what follows cannot be told apart), or once `stop`
/// (the one `runner` heeds) is stopped (stoppedExitStatus, without answering the capture under way,
/// whose tmux the runner has ended). Gives the status the program exits with.
int serveCaptures(int input, int output, std::chrono::milliseconds idleTime, CaptureRunner& runner,
                  const ChildProcessStop* stop = nullptr);

} // namespace corvane
