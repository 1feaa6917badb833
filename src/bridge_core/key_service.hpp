#pragma once

#include "bridge_models/date.hpp"

#include <functional>

namespace corvane {

class BridgeOperationState;
struct KeyPayload;
class PrivacySettingsStore;
struct SendKeyInput;
class SessionPermissionService;
class TerminalAutomating;
class TerminalSessionService;

/// Presses one special key a number of times in a registered session, after the same checks as the
/// command service. Holds no state of its own.
class KeyService {
public:
    using Clock = std::function<Date()>;

    KeyService(TerminalAutomating& automation, TerminalSessionService& sessions,
               SessionPermissionService& permissions, BridgeOperationState& operationState,
               PrivacySettingsStore& settingsStore, Clock now);

    /// The repetition is the adapter's: it is called once.
    KeyPayload send(const SendKeyInput& input);

private:
    TerminalAutomating& automation_;
    TerminalSessionService& sessions_;
    SessionPermissionService& permissions_;
    BridgeOperationState& operationState_;
    PrivacySettingsStore& settingsStore_;
    Clock now_;
};

} // namespace corvane
