#pragma once

#include <filesystem>
#include <optional>
#include <spdlog/logger.h>
#include <string_view>

namespace corvane::logging {

/// The logger of one subsystem, made on first use, which writes lines as logLine() (log_line.hpp) makes
/// them. Categories in use: "models", "automation", "capture", "core", "control", "relay", "app". Before
/// `configure` runs, a logger writes to standard error at the level CORVANE_LOG names.
spdlog::logger& logger(std::string_view category);

/// Each subsystem's logger, looked up once; the calls that log use these.
spdlog::logger& automation();
spdlog::logger& core();
spdlog::logger& control();
spdlog::logger& relay();
spdlog::logger& app();

/// The level that levelNamed() reads from CORVANE_LOG.
spdlog::level::level_enum levelFromEnvironment(const char* value);

/// Where a program's log goes: standard error always, and a size-capped, rotated file when
/// `file` is given (created with mode 0600 in a folder of mode 0700).
struct Destination {
    std::optional<std::filesystem::path> file;
    std::size_t maximumFileSize = 1024 * 1024;
    std::size_t rotatedFiles = 3;
};

/// Sends every logger, present and future, to `destination` at the level CORVANE_LOG names. Returns
/// false, still logging to standard error, when the log file cannot be opened.
bool configure(const Destination& destination);

/// The application's log file: $XDG_STATE_HOME/Corvane/corvane.log, else
/// $HOME/.local/state/Corvane/corvane.log; no value without either variable.
std::optional<std::filesystem::path> applicationLogFile(const char* stateHome, const char* home);

} // namespace corvane::logging
