#pragma once

#include "capture/capture_runner.hpp"

#include <chrono>

namespace corvane {

/// Serves the captures requested on `input` (capture_exchange's requests), one after another, each
/// answered on `output` before the next is read. Ends when `input` ends (status 0), when no request
/// has begun to arrive within `idleTime` (capture_exchange::idleExitStatus), or on a request that does
/// not read as one (status 1, after answering it so: what follows cannot be told apart). Gives the
/// status the program exits with.
int serveCaptures(int input, int output, std::chrono::milliseconds idleTime, CaptureRunner& runner);

} // namespace corvane
