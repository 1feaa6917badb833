#include "bridge_core/command_service.hpp"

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
