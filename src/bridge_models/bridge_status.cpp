/*
 * Gives BridgeStatus its JSON record coding: the field table names the key each member is written
 * under, in declaration order, and the explicit instantiation below builds RecordCoding over that
 * table in this file.
 */
#include "bridge_models/bridge_status.hpp"

#include "bridge_models/record_fields.hpp"

namespace corvane {

// Each key is its member's name unchanged, so the written form follows the struct's own naming.
template <> struct RecordFields<BridgeStatus> {
    static constexpr const char* name = "BridgeStatus";
    static constexpr auto fields = std::tuple{
        field("mcpState", &BridgeStatus::mcpState),
        field("terminalState", &BridgeStatus::terminalState),
        field("automationPermission", &BridgeStatus::automationPermission),
        field("connectedClients", &BridgeStatus::connectedClients),
        field("windowCount", &BridgeStatus::windowCount),
        field("sessionCount", &BridgeStatus::sessionCount),
        field("controllableSessionCount", &BridgeStatus::controllableSessionCount),
        field("lastRequestId", &BridgeStatus::lastRequestId),
        field("lastError", &BridgeStatus::lastError),
        field("updatedAt", &BridgeStatus::updatedAt),
    };
};
// Instantiated here, beside its field table, so the coding that CORVANE_DECLARE_JSON_CODING
// declares is built once.
template struct RecordCoding<BridgeStatus>;

} // namespace corvane
