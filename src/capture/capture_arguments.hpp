#pragma once

#include "platform/virtual_screen.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace corvane {

/// What one run of the capture program is asked to do.
struct CaptureRequest {
    ScreenRect rect;
    std::string outputPath;
};

/// Largest picture the program makes, in pixels per side and in all.
inline constexpr long long maximumCaptureSide = 65535;
inline constexpr long long maximumCapturePixels = 1LL << 26;

/// Reads the command line `-x -R left,top,width,height <output.png>` (the program's name not included);
/// fails with `CaptureError` on any other form, on a malformed rectangle and on a picture that is empty
/// or too large.
CaptureRequest parseCaptureArguments(const std::vector<std::string>& arguments);

/// Reads the command line of a capture program kept running to serve captures, `--serve <idle
/// milliseconds>`: how long it waits for a request before it ends. Fails with `CaptureError` on any other
/// form.
std::chrono::milliseconds parseServeArguments(const std::vector<std::string>& arguments);

/// Reads "left,top,width,height": four decimal integers, a minus sign allowed, no spaces.
ScreenRect parseRectangle(const std::string& text);

} // namespace corvane
