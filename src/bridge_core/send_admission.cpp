#include "bridge_core/send_admission.hpp"

namespace corvane {

SendAdmission admitSend(const UUID& sessionId, const std::string& operation,
                        const std::string& busySuggestion, TerminalSessionService& sessions,
                        const SessionPermissionService& permissions,
                        const BridgeOperationState& operationState,
                        const PrivacySettingsStore& settingsStore) {
    TerminalSession session = sessions.validate(sessionId);
    SessionReference reference = session.reference();
    operationState.requireMutationAllowed(operation, reference);
    if (!permissions.canSend(session)) {
        throw SessionPermissionService::notAllowed(operation, session);
    }
    bool allowBusy = settingsStore.current().allowBusySessionInput;
    if (session.busy && !allowBusy) {
        throw StructuredError(ErrorCode::sessionBusy, "The Terminal session is busy.", operation, reference,
                              true, busySuggestion);
    }
    return {std::move(session), allowBusy};
}

} // namespace corvane
