#include "bridge_models/terminal_automating.hpp"

namespace corvane {

std::vector<TerminalTabSnapshot> TerminalAutomating::tabsWithTTY(const std::string& tty) {
    std::vector<TerminalTabSnapshot> tabs = listSessions();
    std::erase_if(tabs, [&](const TerminalTabSnapshot& tab) { return tab.tty != tty; });
    return tabs;
}

TabLookup TerminalAutomating::tabsWithTTYBeforeCapture(const std::string& tty, std::int64_t) {
    return TabLookup{tabsWithTTY(tty), nullptr, nullptr};
}

TabLookup TerminalAutomating::tabsWithTTYBeforeAction(const std::string& tty) {
    return TabLookup{tabsWithTTY(tty), nullptr, nullptr};
}

void TerminalAutomating::sendCommandWith(const std::string& command, const TerminalTabAddress& tab,
                                         bool allowBusy, const ActionPreparation*) {
    sendCommand(command, tab, allowBusy);
}

void TerminalAutomating::sendKeyWith(TerminalKey key, std::int64_t repeatCount, const TerminalTabAddress& tab,
                                     bool allowBusy, const ActionPreparation*) {
    sendKey(key, repeatCount, tab, allowBusy);
}

TerminalOutput TerminalAutomating::readOutputWith(OutputSource source, std::int64_t maxCharacters,
                                                  const TerminalTabAddress& tab, const ActionPreparation*) {
    return readOutput(source, maxCharacters, tab);
}

void TerminalAutomating::focusWith(const TerminalTabAddress& tab, const ActionPreparation*) {
    focus(tab);
}

TerminalScreenCapture TerminalAutomating::captureScreenWith(const TerminalTabAddress& tab,
                                                            const CapturePreparation*) {
    return captureScreen(tab);
}

void TerminalAutomating::sendKey(TerminalKey, std::int64_t, const TerminalTabAddress&, bool) {
    throw PlatformError(platform_error_domains::automation, platform_error_codes::eventNotHandled,
                        "Special key input is not supported by this automation adapter.");
}

} // namespace corvane
