#pragma once

#include "bridge_models/state_enumerations.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace corvane {

struct SessionReference;

/// The bridge's pause switch: "active" accepts change operations, "paused" refuses them.
class BridgeOperationState {
public:
    explicit BridgeOperationState(MCPState initial = MCPState::active);

    MCPState current() const;
    void set(MCPState state);

    /// Fails with "MCP_PAUSED" for `operation` and `session` while paused; does nothing while active.
    void requireMutationAllowed(const std::string& operation,
                                const std::optional<SessionReference>& session) const;

private:
    mutable std::mutex mutex_;
    MCPState value_;
};

} // namespace corvane
