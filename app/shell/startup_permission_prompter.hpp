#pragma once

#include <functional>
#include <memory>

namespace corvane {

class LuaScriptExecutor;

/// The terminal script's consent handlers: each makes the script answer once, so that the desktop may
/// ask the user for consent to control the terminal or System Events. Empty for an adapter that has
/// no script (the unavailable one, or one given in its place).
struct AutomationConsent {
    std::function<void()> requestTerminalAccess;
    std::function<void()> requestSystemEventsAccess;

    /// The handlers of a script executor, which they keep alive.
    static AutomationConsent ofScript(std::shared_ptr<LuaScriptExecutor> executor);
};

/// The four permission requests made once per launch after onboarding. This desktop has no
/// Accessibility or Screen Recording permission, so those requests report granted; the two
/// automation requests call the script's consent handlers.
class StartupPermissionPrompter {
public:
    using Request = std::function<bool()>;
    using AutomationRequest = std::function<void(const AutomationConsent&)>;

    /// An empty function stands for the default request of that name.
    explicit StartupPermissionPrompter(Request requestAccessibility = {}, Request requestScreenCapture = {},
                                       AutomationRequest requestTerminalAutomation = {},
                                       AutomationRequest requestSystemEventsAutomation = {});

    const Request requestAccessibility;
    const Request requestScreenCapture;
    const AutomationRequest requestTerminalAutomation;
    const AutomationRequest requestSystemEventsAutomation;

    static bool defaultAccessibilityRequest();
    static bool defaultScreenCaptureRequest();
    /// Calls the terminal consent handler, when there is one. A failure is logged and dropped: the
    /// bridge reports a missing consent through its status.
    static void defaultTerminalAutomationRequest(const AutomationConsent& consent);
    static void defaultSystemEventsAutomationRequest(const AutomationConsent& consent);
};

} // namespace corvane
