#pragma once

#include <string>

namespace corvane {

/// Writes a note of the capture program to standard error as the other programs' logs read it
/// ("<local time> capture info: <text>"), unless CORVANE_LOG asks for warnings or errors only. The capture
/// program does without the logging library: loading it would take longer than drawing a window.
void logCaptureInfo(const std::string& text);

} // namespace corvane
