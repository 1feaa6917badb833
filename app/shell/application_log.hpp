#pragma once

#include "platform/user_folders.hpp"

#include <filesystem>
#include <optional>

namespace corvane {

/// Sends the application's log to standard error and to its file under the state folder that
/// `environment` names (XDG_STATE_HOME, else HOME's .local/state), and Qt's own messages into the
/// "app" category, so that there is one log. Returns the log file; none when there is no state
/// folder or the file cannot be opened, and the log then goes to standard error alone.
std::optional<std::filesystem::path> startApplicationLog(const Environment& environment);

} // namespace corvane
