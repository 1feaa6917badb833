/*
 * Implements the automation interface for when no terminal automation is available. `status`
 * answers with a not-running state. Every other operation ignores its arguments and throws the
 * same automation-domain PlatformError through one helper.
 */
#include "bridge_models/unavailable_terminal_automation.hpp"

namespace corvane {

namespace {

// Marked noreturn, so the operations that have return types need no return statement after calling
// it.
[[noreturn]] void unavailable() {
    throw PlatformError(platform_error_domains::automation, platform_error_codes::generalScriptError);
}

} // namespace

TerminalRuntimeStatus UnavailableTerminalAutomation::status() {
    // The only operation that does not throw, so status can still be reported: not running, zero
    // windows, permission unknown.
    return TerminalRuntimeStatus(false, 0, AutomationPermission::unknown);
}

std::vector<TerminalTabSnapshot> UnavailableTerminalAutomation::listSessions(const CallBound&) {
    unavailable();
}

TerminalTabSnapshot UnavailableTerminalAutomation::createWindow(const CallBound&) {
    unavailable();
}

void UnavailableTerminalAutomation::sendCommand(const CallBound&, const std::string&, const FoundTab&, bool) {
    unavailable();
}

void UnavailableTerminalAutomation::sendKey(const CallBound&, TerminalKey, std::int64_t, const FoundTab&, bool) {
    unavailable();
}

TerminalOutput UnavailableTerminalAutomation::readOutput(const CallBound&, OutputSource, std::int64_t,
                                                         const FoundTab&) {
    unavailable();
}

TerminalScreenCapture UnavailableTerminalAutomation::captureScreen(const CallBound&, const FoundTab&) {
    unavailable();
}

void UnavailableTerminalAutomation::focus(const CallBound&, const FoundTab&) {
    unavailable();
}

} // namespace corvane
