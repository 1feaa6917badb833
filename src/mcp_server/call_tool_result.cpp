#include "mcp_server/call_tool_result.hpp"

namespace corvane {

nlohmann::json CallToolResult::toJSON() const {
    return {
        {"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})},
        {"structuredContent", structuredContent},
        {"isError", isError},
    };
}

} // namespace corvane
