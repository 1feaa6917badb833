#include "bridge_models/terminal_automating.hpp"

namespace corvane {

std::vector<TerminalTabSnapshot> TerminalAutomating::tabsWithTTY(const CallBound& call,
                                                                 const std::string& tty) {
    std::vector<TerminalTabSnapshot> tabs = listSessions(call);
    std::erase_if(tabs, [&](const TerminalTabSnapshot& tab) { return tab.tty != tty; });
    return tabs;
}

TabLookup TerminalAutomating::tabsWithTTYBefore(const CallBound& call, const std::string& tty,
                                                const NextOnTab&) {
    return TabLookup{tabsWithTTY(call, tty), nullptr};
}

void TerminalAutomating::sendKey(const CallBound&, TerminalKey, std::int64_t, const TerminalTabAddress&, bool,
                                 const TabPreparation*) {
    throw PlatformError(platform_error_domains::automation, platform_error_codes::eventNotHandled,
                        "Special key input is not supported by this automation adapter.");
}

} // namespace corvane
