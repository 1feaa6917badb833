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

std::vector<TerminalTabSnapshot> UnavailableTerminalAutomation::listSessions() {
    unavailable();
}

TerminalTabSnapshot UnavailableTerminalAutomation::createWindow() {
    unavailable();
}

void UnavailableTerminalAutomation::sendCommand(const std::string&, const TerminalTabAddress&, bool,
                                                const TabPreparation*) {
    unavailable();
}

void UnavailableTerminalAutomation::sendKey(TerminalKey, std::int64_t, const TerminalTabAddress&, bool,
                                            const TabPreparation*) {
    unavailable();
}

TerminalOutput UnavailableTerminalAutomation::readOutput(OutputSource, std::int64_t,
                                                         const TerminalTabAddress&, const TabPreparation*) {
    unavailable();
}

TerminalScreenCapture UnavailableTerminalAutomation::captureScreen(const TerminalTabAddress&,
                                                                   const TabPreparation*) {
    unavailable();
}

void UnavailableTerminalAutomation::focus(const TerminalTabAddress&, const TabPreparation*) {
    unavailable();
}

} // namespace corvane
