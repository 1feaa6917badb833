#pragma once

#include "mcp_server/tool_definition.hpp"

#include <nlohmann/json.hpp>
#include <vector>

namespace corvane {

/// The catalogue the relay advertises: one record per tool in the order of `ToolName`, and the two
/// schemas several of them share. Built once, on first use, and never changed.
struct ToolRegistry {
    static const std::vector<ToolDefinition>& tools();
    /// The input schema of the tools that take nothing but a session id.
    static const nlohmann::json& sessionTargetSchema();
    /// The output schema of every tool: the response object the application answers with.
    static const nlohmann::json& outputSchema();
};

} // namespace corvane
