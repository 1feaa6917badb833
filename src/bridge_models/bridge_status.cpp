#include "bridge_models/bridge_status.hpp"

namespace corvane {

nlohmann::json JSONCoding<BridgeStatus>::encode(const BridgeStatus& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("mcpState", value.mcpState)
        .write("terminalState", value.terminalState)
        .write("automationPermission", value.automationPermission)
        .write("connectedClients", value.connectedClients)
        .write("windowCount", value.windowCount)
        .write("sessionCount", value.sessionCount)
        .write("controllableSessionCount", value.controllableSessionCount)
        .write("lastRequestId", value.lastRequestId)
        .write("lastError", value.lastError)
        .write("updatedAt", value.updatedAt)
        .take();
}

BridgeStatus JSONCoding<BridgeStatus>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "BridgeStatus");
    BridgeStatus status;
    status.mcpState = reader.required<MCPState>("mcpState");
    status.terminalState = reader.required<TerminalState>("terminalState");
    status.automationPermission = reader.required<AutomationPermission>("automationPermission");
    status.connectedClients = reader.required<std::vector<ClientIdentity>>("connectedClients");
    status.windowCount = reader.required<std::int64_t>("windowCount");
    status.sessionCount = reader.required<std::int64_t>("sessionCount");
    status.controllableSessionCount = reader.required<std::int64_t>("controllableSessionCount");
    status.lastRequestId = reader.optional<UUID>("lastRequestId");
    status.lastError = reader.optional<StructuredError>("lastError");
    status.updatedAt = reader.required<Date>("updatedAt");
    return status;
}

} // namespace corvane
