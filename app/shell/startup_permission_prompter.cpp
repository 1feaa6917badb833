#include "shell/startup_permission_prompter.hpp"

#include "terminal_automation/apple_script_executor.hpp"

namespace corvane {

StartupPermissionPrompter::StartupPermissionPrompter(Request accessibility, Request screenCapture,
                                                     AutomationRequest terminalAutomation,
                                                     AutomationRequest systemEventsAutomation)
    : requestAccessibility(accessibility ? std::move(accessibility) : Request(defaultAccessibilityRequest)),
      requestScreenCapture(screenCapture ? std::move(screenCapture) : Request(defaultScreenCaptureRequest)),
      requestTerminalAutomation(terminalAutomation ? std::move(terminalAutomation)
                                                   : AutomationRequest(defaultTerminalAutomationRequest)),
      requestSystemEventsAutomation(systemEventsAutomation
                                        ? std::move(systemEventsAutomation)
                                        : AutomationRequest(defaultSystemEventsAutomationRequest)) {}

bool StartupPermissionPrompter::defaultAccessibilityRequest() {
    return true;
}

bool StartupPermissionPrompter::defaultScreenCaptureRequest() {
    return true;
}

void StartupPermissionPrompter::defaultTerminalAutomationRequest(TerminalAutomating& automation) {
    if (auto* executor = dynamic_cast<AppleScriptExecutor*>(&automation)) {
        try {
            executor->requestAutomationAccess();
        } catch (...) {
        }
    }
}

void StartupPermissionPrompter::defaultSystemEventsAutomationRequest(TerminalAutomating& automation) {
    if (auto* executor = dynamic_cast<AppleScriptExecutor*>(&automation)) {
        try {
            executor->requestSystemEventsAccess();
        } catch (...) {
        }
    }
}

} // namespace corvane
