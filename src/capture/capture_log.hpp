#pragma once

#include <string>

namespace corvane {

/// Logs a note of the capture program in the category "capture" at the level info, to standard error as
/// every program's log reads (log_line.hpp). The capture program does without the logging library:
/// loading it would take longer than drawing a window.
void logCaptureInfo(const std::string& text);

} // namespace corvane
