/*
 * Formats log lines and writes them to standard error without the logging library.
 * logToStandardError compares the level with the one levelNamed reads from CORVANE_LOG, then
 * builds the line with logLine and the word nameOf gives for the level.
 */
#include "platform/log_line.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace corvane::logging {

namespace {

std::string_view nameOf(Level level) {
    switch (level) {
    case Level::debug:
        return "debug";
    case Level::info:
        return "info";
    case Level::warning:
        return "warning";
    case Level::error:
        return "error";
    }
    // Reached only for a value outside the four enumerators, which is then named as info.
    return "info";
}

} // namespace

// Matching is exact and case-sensitive, so "warning" or "WARN" falls through to info; a null
// pointer is read as the empty name.
Level levelNamed(const char* value) {
    const std::string_view name = value ? value : "";
    if (name == "error")
        return Level::error;
    if (name == "warn")
        return Level::warning;
    if (name == "debug")
        return Level::debug;
    return Level::info;
}

std::string logLine(std::chrono::system_clock::time_point time, std::string_view category,
                    std::string_view level, std::string_view text) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // Keeps only the part below a second: for 05.678901 s the floor to seconds leaves 0.678901 s,
    // which floors to 678.
    const long long milliseconds =
        std::chrono::floor<std::chrono::milliseconds>(time - std::chrono::floor<std::chrono::seconds>(time))
            .count();
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[64];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is in seconds east of UTC. In minutes, 19800 becomes 330, written "+05:30", and
    // -16200 becomes -270, written "-04:30".
    const long offset = local.tm_gmtoff / 60;
    const long magnitude = offset < 0 ? -offset : offset;
    std::snprintf(stamp + length, sizeof stamp - length, ".%03lld%c%02ld:%02ld", milliseconds,
                  offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    std::string line(stamp);
    // The four added characters are the two spaces and the ": " appended next.
    line.reserve(line.size() + category.size() + level.size() + text.size() + 4);
    line.append(" ").append(category).append(" ").append(level).append(": ").append(text);
    return line;
}

void logToStandardError(std::string_view category, Level level, std::string_view text) {
    if (level < levelNamed(std::getenv("CORVANE_LOG")))
        return;
    const std::string line = logLine(std::chrono::system_clock::now(), category, nameOf(level), text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace corvane::logging
