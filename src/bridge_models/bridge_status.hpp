/*
 * A plain value type for one snapshot of the bridge's state, compared member by member and given a
 * JSON coding that is declared here and built with its field table.
 */
#pragma once

#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/json_coding_fwd.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/uuid.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

/// One snapshot of the bridge's state.
struct BridgeStatus {
    // A default-built status reads: MCP active, terminal not running, permission unknown, no
    // clients, every count zero, no last request or error.
    MCPState mcpState = MCPState::active;
    TerminalState terminalState = TerminalState::notRunning;
    AutomationPermission automationPermission = AutomationPermission::unknown;
    std::vector<ClientIdentity> connectedClients;
    std::int64_t windowCount = 0;
    std::int64_t sessionCount = 0;
    std::int64_t controllableSessionCount = 0;
    std::optional<UUID> lastRequestId;
    std::optional<StructuredError> lastError;
    // Value-initialised, so the default updatedAt is the system clock's epoch,
    // 1970-01-01T00:00:00Z.
    Date updatedAt{};

    BridgeStatus() = default;
    // Takes the members in declaration order; the client list and the error are moved in, the rest
    // copied.
    BridgeStatus(MCPState mcpState, TerminalState terminalState, AutomationPermission automationPermission,
                 std::vector<ClientIdentity> connectedClients, std::int64_t windowCount,
                 std::int64_t sessionCount, std::int64_t controllableSessionCount,
                 std::optional<UUID> lastRequestId, std::optional<StructuredError> lastError, Date updatedAt)
        : mcpState(mcpState), terminalState(terminalState), automationPermission(automationPermission),
          connectedClients(std::move(connectedClients)), windowCount(windowCount), sessionCount(sessionCount),
          controllableSessionCount(controllableSessionCount), lastRequestId(lastRequestId),
          lastError(std::move(lastError)), updatedAt(updatedAt) {}

    // Compares every member, updatedAt included, so two snapshots that differ only in when they
    // were taken are unequal.
    friend bool operator==(const BridgeStatus&, const BridgeStatus&) = default;
};

CORVANE_DECLARE_JSON_CODING(BridgeStatus)

} // namespace corvane
