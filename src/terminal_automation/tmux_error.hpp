#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

/// The error code (in the "Corvane.AppleScript" domain) that a failed tmux call stands for, read
/// from what tmux wrote to its standard error:
/// - -600, no server runs: "no server running on <socket>", or "error connecting to <socket>" for a
///   socket that is missing or refuses the connection;
/// - -1743, the user may not use the server's socket: "Permission denied", "access not allowed";
/// - -1728, the session, window or pane named is gone: "can't find ...", "... not found", or the server
///   holds no session to act in: "no current target";
/// - -2700, anything else.
/// Every reader of tmux's failures asks this one function, so the same text always means the same.
std::int64_t tmuxErrorCode(std::string_view standardError);

} // namespace corvane
