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

void UnavailableTerminalAutomation::sendCommand(const std::string&, const std::string&, std::int64_t, bool) {
    unavailable();
}

void UnavailableTerminalAutomation::sendKey(TerminalKey, std::int64_t, const std::string&, std::int64_t,
                                            bool) {
    unavailable();
}

TerminalOutput UnavailableTerminalAutomation::readOutput(OutputSource, std::int64_t, const std::string&,
                                                         std::int64_t) {
    unavailable();
}

TerminalScreenCapture UnavailableTerminalAutomation::captureScreen(const std::string&, std::int64_t) {
    unavailable();
}

void UnavailableTerminalAutomation::focus(const std::string&, std::int64_t) {
    unavailable();
}

} // namespace corvane
