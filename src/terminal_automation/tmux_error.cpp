#include "terminal_automation/tmux_error.hpp"

#include "platform/platform_error.hpp"

namespace corvane {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

std::int64_t tmuxErrorCode(std::string_view standardError) {
    namespace codes = platform_error_codes;
    // A missing file or a refused connection means no server only when it is the socket's: tmux
    // names other files in its failures too.
    const bool socketGone = contains(standardError, "error connecting to") &&
                            (contains(standardError, "No such file or directory") ||
                             contains(standardError, "Connection refused"));
    if (contains(standardError, "no server running") || socketGone) {
        return codes::applicationNotRunning;
    }
    if (contains(standardError, "Permission denied") || contains(standardError, "access not allowed")) {
        return codes::permissionDenied;
    }
    // With no session at all, a command that acts in the current one finds no current target.
    if (contains(standardError, "can't find") || contains(standardError, "not found") ||
        contains(standardError, "no current target")) {
        return codes::noSuchObject;
    }
    return codes::generalScriptError;
}

} // namespace corvane
