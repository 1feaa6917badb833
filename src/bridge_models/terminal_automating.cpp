/*
 * Supplies the default tab lookup and key-press actions for adapters that do not override them.
 */
#include "bridge_models/terminal_automating.hpp"

namespace corvane {

// Ignores captureWindow. It filters a fresh listSessions read by exact tty match, in the
// terminal's order, and attaches no place or screen; an empty result means no tab has that tty.
std::vector<FoundTab> TerminalAutomating::findTabs(const CallBound& call, const std::string& tty,
                                                   std::optional<std::int64_t>) {
    std::vector<FoundTab> found;
    for (TerminalTabSnapshot& tab : listSessions(call)) {
        if (tab.tty == tty)
            found.push_back(FoundTab{std::move(tab), {}});
    }
    return found;
}

// Always throws, whatever the arguments.
void TerminalAutomating::sendKey(const CallBound&, TerminalKey, std::int64_t, const FoundTab&, bool) {
    throw PlatformError(platform_error_domains::automation, platform_error_codes::eventNotHandled,
                        "Special key input is not supported by this automation adapter.");
}

} // namespace corvane
