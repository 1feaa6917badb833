/*
 * Sends a command text through the admission checks shared by SendService, then returns the
 * session id with a clock reading taken after delivery.
 */
#include "bridge_core/command_service.hpp"

#include "bridge_models/terminal_automating.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/tool_payloads.hpp"

namespace corvane {

CommandPayload CommandService::send(const CallBound& call, const SendCommandInput& input) {
    const SendAdmission admitted = admit(call, input, ToolName::sendCommand, "input");
    automation_.sendCommand(call, input.command, admitted.tab, admitted.allowBusy);
    return CommandPayload(admitted.session.sessionId, now_());
}

} // namespace corvane
