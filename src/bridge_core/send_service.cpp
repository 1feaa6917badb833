/*
 * Builds SendService and holds the non-template half of its admission. The header's `admit`
 * validates the input and then calls admitSession here, which checks the session through the
 * call-bound lookup, then the pause, the send permission and the busy rule. Unlike admitSend, it
 * also returns the tab that the lookup found and builds its busy suggestion from the `sent` word.
 */
#include "bridge_core/send_service.hpp"

#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/session_permission_service.hpp"
#include "bridge_core/terminal_session_service.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/uuid.hpp"

namespace corvane {

// Every service is kept by reference, so each one must outlive this object; only the clock is
// moved in and owned.
SendService::SendService(TerminalAutomating& automation, TerminalSessionService& sessions,
                         SessionPermissionService& permissions, BridgeOperationState& operationState,
                         PrivacySettingsStore& settingsStore, Clock now)
    : automation_(automation), now_(std::move(now)), sessions_(sessions), permissions_(permissions),
      operationState_(operationState), settingsStore_(settingsStore) {}

SendAdmission SendService::admitSession(const CallBound& call, const UUID& sessionId, ToolName tool,
                                        const char* sent) const {
    // The tool's raw value becomes the operation, so every error raised after validation is tagged
    // with the tool's name.
    const std::string operation(rawValue(tool));
    // The lookup yields both the session and its tab, and the tab is what delivery later acts on.
    auto [session, tab] = sessions_.validate(call, sessionId, tool);
    SessionReference reference = session.reference();
    operationState_.requireMutationAllowed(operation, reference);
    if (!permissions_.canSend(session)) {
        throw SessionPermissionService::notAllowed(operation, session);
    }
    // Read once, so the value returned in the admission is the one the busy rule used.
    bool allowBusy = settingsStore_.current().allowBusySessionInput;
    if (session.busy && !allowBusy) {
        // With `sent` as "keys", the text reads "...only when you intend to send keys to the
        // foreground process, or wait...".
        const std::string suggestion =
            "Enable busy session input in Corvane settings only when you intend to send " +
            std::string(sent) +
            " to the foreground process, or wait for the current process to finish and retry.";
        throw StructuredError(ErrorCode::sessionBusy, "The Terminal session is busy.", operation, reference,
                              true, suggestion);
    }
    // The found tab is moved into the result together with the session, so it is not looked up a
    // second time.
    return {std::move(session), std::move(tab), allowBusy};
}

} // namespace corvane
