/*
 * Builds the record of the status tool: it takes no arguments, uses the shared output schema, and
 * is marked read-only and idempotent.
 */
#include "mcp_server/terminal_status_tool.hpp"

#include "bridge_models/tool_name.hpp"
#include "mcp_server/tool_registry.hpp"

namespace corvane {

const ToolDefinition& TerminalStatusTool::definition() {
    // Built once, on the first call, as a function-local static, so every caller gets the same
    // record.
    static const ToolDefinition definition{
        std::string(rawValue(ToolName::status)),
        "Terminal bridge status",
        "Return bridge, Terminal.app, automation permission, client, window, and session status without "
        "changing Terminal.app.",
        ToolRegistry::objectSchema(nlohmann::json::object()),
        ToolRegistry::outputSchema(),
        {.destructiveHint = false, .idempotentHint = true, .openWorldHint = false, .readOnlyHint = true},
    };
    return definition;
}

} // namespace corvane
