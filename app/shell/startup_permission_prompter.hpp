#pragma once

#include "bridge_models/terminal_automating.hpp"

#include <functional>

namespace corvane {

/// The four permission requests made once per launch after onboarding. This desktop has no
/// Accessibility or Screen Recording permission, so those requests report granted; the two
/// automation requests make the terminal script answer once through the adapter.
class StartupPermissionPrompter {
public:
    using Request = std::function<bool()>;
    using AutomationRequest = std::function<void(TerminalAutomating&)>;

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
    /// Asks the script adapter once for the terminal's status; other adapters are not asked. Failures
    /// are dropped: the bridge reports a missing consent through its status.
    static void defaultTerminalAutomationRequest(TerminalAutomating& automation);
    static void defaultSystemEventsAutomationRequest(TerminalAutomating& automation);
};

} // namespace corvane
