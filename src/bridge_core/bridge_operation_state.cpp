/*
 * Keeps the bridge's pause state behind a mutex so any thread can read or switch it, and turns the
 * paused state into an "MCP_PAUSED" error for a change operation that checks it before acting.
 */
#include "bridge_core/bridge_operation_state.hpp"

#include "bridge_models/error_code.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/structured_error.hpp"

namespace corvane {

BridgeOperationState::BridgeOperationState(MCPState initial) : value_(initial) {}

MCPState BridgeOperationState::current() const {
    std::lock_guard lock(mutex_);
    return value_;
}

void BridgeOperationState::set(MCPState state) {
    std::lock_guard lock(mutex_);
    value_ = state;
}

void BridgeOperationState::requireMutationAllowed(const std::string& operation,
                                                  const std::optional<SessionReference>& session) const {
    // Reads the state once, under its lock. While active nothing is thrown and the caller goes on.
    if (current() == MCPState::paused) {
        throw StructuredError(ErrorCode::mcpPaused, "MCP change operations are paused.", operation, session,
                              true, "Resume MCP operations in Corvane, then retry.");
    }
}

} // namespace corvane
