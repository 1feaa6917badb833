#pragma once

#include "bridge_models/clock.hpp"
#include "bridge_models/found_tab.hpp"
#include "bridge_models/terminal_session.hpp"

#include <string>

namespace corvane {

class BridgeOperationState;
class CallBound;
class PrivacySettingsStore;
class SessionPermissionService;
class TerminalAutomating;
class TerminalSessionService;
enum class ToolName;
class UUID;

/// The outcome of the checks that input must pass before it may reach a tab.
struct SendAdmission {
    TerminalSession session;
    /// The session's tab as its lookup found it, which the delivery acts on.
    FoundTab tab;
    /// The busy-session setting as read by the busy rule; handed to the adapter as is.
    bool allowBusy = false;
};

/// What the services that send input to a session (a command, a key) share: the adapter, the checks
/// before delivery, and the clock that stamps it. Holds no state of its own.
class SendService {
public:
    SendService(TerminalAutomating& automation, TerminalSessionService& sessions,
                SessionPermissionService& permissions, BridgeOperationState& operationState,
                PrivacySettingsStore& settingsStore, Clock now);

protected:
    ~SendService() = default;

    /// The checks, in this order: the input's own, the session (listed afresh and validated), the
    /// pause, the send permission, the busy rule. Errors made after the input check carry the tool's
    /// name and the validated session's reference; a refused busy session's suggests allowing the
    /// sending of `sent` ("input", "keys") to busy sessions.
    template <class Input>
    SendAdmission admit(const CallBound& call, const Input& input, ToolName tool, const char* sent) const {
        input.validate();
        return admitSession(call, input.sessionId, tool, sent);
    }

    TerminalAutomating& automation_;
    Clock now_;

private:
    SendAdmission admitSession(const CallBound& call, const UUID& sessionId, ToolName tool,
                               const char* sent) const;

    TerminalSessionService& sessions_;
    SessionPermissionService& permissions_;
    BridgeOperationState& operationState_;
    PrivacySettingsStore& settingsStore_;
};

} // namespace corvane
