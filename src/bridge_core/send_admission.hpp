#pragma once

#include "bridge_models/terminal_session.hpp"

#include <string>

namespace corvane {

class BridgeOperationState;
class PrivacySettingsStore;
class SessionPermissionService;
class TerminalSessionService;
class UUID;

/// The outcome of the checks that input must pass before it may reach a tab.
struct SendAdmission {
    TerminalSession session;
    /// The busy-session setting as read by the busy rule; handed to the adapter as is.
    bool allowBusy = false;
};

/// The checks shared by the command and key services, after their input check and in this order:
/// the session (listed afresh and validated), the pause, the send permission, the busy rule. Errors
/// made here carry `operation` and the validated session's reference.
SendAdmission admitSend(const UUID& sessionId, const std::string& operation,
                        const std::string& busySuggestion, TerminalSessionService& sessions,
                        const SessionPermissionService& permissions,
                        const BridgeOperationState& operationState,
                        const PrivacySettingsStore& settingsStore);

} // namespace corvane
