#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace corvane {

/// Reads the command line of the capture program (its name not included), `--serve <idle milliseconds>`:
/// how long it waits for a request before it ends. Fails with `CaptureError` on any other form.
std::chrono::milliseconds parseServeArguments(const std::vector<std::string>& arguments);

} // namespace corvane
