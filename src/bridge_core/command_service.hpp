#pragma once

#include "bridge_models/date.hpp"

#include <functional>

namespace corvane {

class BridgeOperationState;
struct CommandPayload;
class PrivacySettingsStore;
struct SendCommandInput;
class SessionPermissionService;
class TerminalAutomating;
class TerminalSessionService;

/// Hands a command text to a registered session after the input, session, pause, permission and busy
/// checks, in that order. Holds no state of its own; every step but the input check waits on another
/// component or the adapter.
class CommandService {
public:
    using Clock = std::function<Date()>;

    CommandService(TerminalAutomating& automation, TerminalSessionService& sessions,
                   SessionPermissionService& permissions, BridgeOperationState& operationState,
                   PrivacySettingsStore& settingsStore, Clock now);

    /// Delivers the command exactly as received; `deliveredAt` is read after the adapter returned.
    CommandPayload send(const SendCommandInput& input);

private:
    TerminalAutomating& automation_;
    TerminalSessionService& sessions_;
    SessionPermissionService& permissions_;
    BridgeOperationState& operationState_;
    PrivacySettingsStore& settingsStore_;
    Clock now_;
};

} // namespace corvane
