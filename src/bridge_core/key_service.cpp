/*
 * Runs a send-key request through the shared send admission, has the adapter press the key, and
 * reports what was sent.
 */
#include "bridge_core/key_service.hpp"

#include "bridge_models/terminal_automating.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/tool_payloads.hpp"

namespace corvane {

KeyPayload KeyService::send(const CallBound& call, const SendKeyInput& input) {
    const SendAdmission admitted = admit(call, input, ToolName::sendKey, "keys");
    automation_.sendKey(call, input.key, input.repeatCount, admitted.tab, admitted.allowBusy);
    // The payload is dated with the clock after the adapter's call has returned.
    return KeyPayload(admitted.session.sessionId, input.key, input.repeatCount, now_());
}

} // namespace corvane
