#include "bridge_models/terminal_automating.hpp"

namespace corvane {

std::vector<TerminalTabSnapshot> TerminalAutomating::tabsWithTTY(const std::string& tty) {
    std::vector<TerminalTabSnapshot> tabs = listSessions();
    std::erase_if(tabs, [&](const TerminalTabSnapshot& tab) { return tab.tty != tty; });
    return tabs;
}

TabLookup TerminalAutomating::tabsWithTTYBefore(const std::string& tty, const NextOnTab&) {
    return TabLookup{tabsWithTTY(tty), nullptr};
}

void TerminalAutomating::sendKey(TerminalKey, std::int64_t, const TerminalTabAddress&, bool,
                                 const TabPreparation*) {
    throw PlatformError(platform_error_domains::automation, platform_error_codes::eventNotHandled,
                        "Special key input is not supported by this automation adapter.");
}

} // namespace corvane
