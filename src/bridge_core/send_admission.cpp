/*
 * Runs the checks a send must pass before its input reaches a tab, in a fixed order: validate the
 * session, check the pause, check the send permission, then apply the busy rule. Each check either
 * throws a structured error or lets the next one run. The result bundles the validated session
 * with the busy setting that admitted it.
 */
#include "bridge_core/send_admission.hpp"

#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/session_permission_service.hpp"
#include "bridge_core/terminal_session_service.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/uuid.hpp"

namespace corvane {

SendAdmission admitSend(const UUID& sessionId, const std::string& operation,
                        const std::string& busySuggestion, TerminalSessionService& sessions,
                        const SessionPermissionService& permissions,
                        const BridgeOperationState& operationState,
                        const PrivacySettingsStore& settingsStore) {
    TerminalSession session = sessions.validate(sessionId);
    // Taken from the validated session, so every later error names the session as it was just
    // checked.
    SessionReference reference = session.reference();
    // Runs before the permission check, so a pause outcome takes precedence over a permission
    // refusal.
    operationState.requireMutationAllowed(operation, reference);
    if (!permissions.canSend(session)) {
        throw SessionPermissionService::notAllowed(operation, session);
    }
    // Read once: the same value both decides the busy rule and is returned, so the caller sees
    // exactly the setting that admitted the send.
    bool allowBusy = settingsStore.current().allowBusySessionInput;
    if (session.busy && !allowBusy) {
        throw StructuredError(ErrorCode::sessionBusy, "The Terminal session is busy.", operation, reference,
                              true, busySuggestion);
    }
    return {std::move(session), allowBusy};
}

} // namespace corvane
