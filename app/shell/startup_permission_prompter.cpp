/*
 * Supplies the permission requests made after onboarding, each of which a caller may replace with
 * its own function. The defaults report Accessibility and Screen Capture as granted, and forward
 * the automation requests to the handlers of an AutomationConsent, which ofScript binds to a
 * shared script executor.
 */
#include "shell/startup_permission_prompter.hpp"

#include "kit/caught_failure_log.hpp"
#include "terminal_automation/lua_script_executor.hpp"

namespace corvane {

namespace {

// Does nothing when the handler is empty, and logs any exception under the given description, so a
// failing handler never reaches the prompter's caller.
void askDroppingFailure(const std::function<void()>& handler, const char* whatWasBeingDone) {
    if (!handler) {
        return;
    }
    try {
        handler();
    } catch (...) {
        logCaughtFailure(whatWasBeingDone);
    }
}

} // namespace

AutomationConsent AutomationConsent::ofScript(std::shared_ptr<LuaScriptExecutor> executor) {
    // Each lambda holds its own copy of the shared pointer, so the executor stays alive as long as
    // either handler exists.
    return AutomationConsent{[executor] { executor->requestAutomationAccess(); },
                             [executor] { executor->requestSystemEventsAccess(); }};
}

// An empty argument is replaced by the matching static default, so every member holds a callable
// function and callers never have to test it.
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

void StartupPermissionPrompter::defaultTerminalAutomationRequest(const AutomationConsent& consent) {
    askDroppingFailure(consent.requestTerminalAccess, "asking for consent to control the terminal");
}

void StartupPermissionPrompter::defaultSystemEventsAutomationRequest(const AutomationConsent& consent) {
    askDroppingFailure(consent.requestSystemEventsAccess, "asking for consent to control System Events");
}

} // namespace corvane
