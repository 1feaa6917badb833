#pragma once

#include <chrono>
#include <string>
#include <string_view>

// The form of every program's log, which the logging library (log.hpp) writes through, and the one way
// to log for a program that does without that library (the capture program, whose start it would slow).
namespace corvane::logging {

/// How much a line matters, least first.
enum class Level { debug, info, warning, error };

/// The level CORVANE_LOG names ("error", "warn", "info", "debug"); info when unset or unknown.
Level levelNamed(const char* value);

/// A line of the log without its line break: the local time to the millisecond with its offset from UTC,
/// the category, the level and the text ("2026-01-02T03:04:05.678+01:00 core warning: the text").
std::string logLine(std::chrono::system_clock::time_point time, std::string_view category,
                    std::string_view level, std::string_view text);

/// Writes `text` to standard error as a line of `category` at `level`, now, unless CORVANE_LOG names a
/// level above it.
void logToStandardError(std::string_view category, Level level, std::string_view text);

} // namespace corvane::logging
