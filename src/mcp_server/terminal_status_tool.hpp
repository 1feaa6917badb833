#pragma once

#include "mcp_server/tool_definition.hpp"

namespace corvane {

/// The record of "terminal_status".
struct TerminalStatusTool {
    static const ToolDefinition& definition();
};

} // namespace corvane
