#pragma once

#include "capture_protocol/capture_exchange.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace corvane {

/// Reads the command line `-x -R left,top,width,height <output.png>` (the program's name not included)
/// into a capture that names no window; fails with `CaptureError` on any other form and on a malformed
/// rectangle. Whether the rectangle can be drawn is the capture's to judge.
capture_exchange::Request parseCaptureArguments(const std::vector<std::string>& arguments);

/// Reads the command line of a capture program kept running to serve captures, `--serve <idle
/// milliseconds>`: how long it waits for a request before it ends. Fails with `CaptureError` on any other
/// form.
std::chrono::milliseconds parseServeArguments(const std::vector<std::string>& arguments);

/// Reads "left,top,width,height": four decimal integers, a minus sign allowed, no spaces.
ScreenRect parseRectangle(const std::string& text);

} // namespace corvane
