#include "bridge_models/unavailable_terminal_automation.hpp"

namespace corvane {

namespace {

[[noreturn]] void unavailable() {
    throw PlatformError(platform_error_domains::automation, platform_error_codes::generalScriptError);
}

} // namespace

TerminalRuntimeStatus UnavailableTerminalAutomation::status() {
    return TerminalRuntimeStatus(false, 0, AutomationPermission::unknown);
}

std::vector<TerminalTabSnapshot> UnavailableTerminalAutomation::listSessions(const CallBound&) {
    unavailable();
}

TerminalTabSnapshot UnavailableTerminalAutomation::createWindow(const CallBound&) {
    unavailable();
}

void UnavailableTerminalAutomation::sendCommand(const CallBound&, const std::string&,
                                                const TerminalTabAddress&, bool, const TabPreparation*) {
    unavailable();
}

void UnavailableTerminalAutomation::sendKey(const CallBound&, TerminalKey, std::int64_t,
                                            const TerminalTabAddress&, bool, const TabPreparation*) {
    unavailable();
}

TerminalOutput UnavailableTerminalAutomation::readOutput(const CallBound&, OutputSource, std::int64_t,
                                                         const TerminalTabAddress&, const TabPreparation*) {
    unavailable();
}

TerminalScreenCapture UnavailableTerminalAutomation::captureScreen(const CallBound&,
                                                                   const TerminalTabAddress&,
                                                                   const TabPreparation*) {
    unavailable();
}

void UnavailableTerminalAutomation::focus(const CallBound&, const TerminalTabAddress&,
                                          const TabPreparation*) {
    unavailable();
}

} // namespace corvane
