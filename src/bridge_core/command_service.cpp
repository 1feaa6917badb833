#include "bridge_core/command_service.hpp"

#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/send_admission.hpp"
#include "bridge_core/session_permission_service.hpp"
#include "bridge_core/terminal_session_service.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/terminal_automating.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/tool_payloads.hpp"

namespace corvane {

CommandService::CommandService(TerminalAutomating& automation, TerminalSessionService& sessions,
                               SessionPermissionService& permissions, BridgeOperationState& operationState,
                               PrivacySettingsStore& settingsStore, Clock now)
    : automation_(automation), sessions_(sessions), permissions_(permissions),
      operationState_(operationState), settingsStore_(settingsStore),
      now_(now ? std::move(now) : Clock(&currentDate)) {}

CommandPayload CommandService::send(const SendCommandInput& input) {
    input.validate();
    auto admission =
        admitSend(input.sessionId, std::string(rawValue(ToolName::sendCommand)),
                  "Enable busy session input in Corvane settings only when you intend to send input "
                  "to the foreground process, or wait for the current process to finish and retry.",
                  sessions_, permissions_, operationState_, settingsStore_);
    automation_.sendCommand(input.command, admission.session.tty, admission.session.windowId,
                            admission.allowBusy);
    return CommandPayload(admission.session.sessionId, now_());
}

} // namespace corvane
