#pragma once

#include "mcp_server/tool_definition.hpp"

#include <vector>

namespace corvane {

/// The records of the command and output tools, in this order: send command, send key, read output,
/// capture screen.
struct CommandOutputTools {
    static const std::vector<ToolDefinition>& definitions();
};

} // namespace corvane
