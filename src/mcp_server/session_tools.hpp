#pragma once

#include "mcp_server/tool_definition.hpp"

#include <vector>

namespace corvane {

/// The records of the session tools, in this order: list, active, create, focus.
struct SessionTools {
    static const std::vector<ToolDefinition>& definitions();
};

} // namespace corvane
