#include "mcp_server/call_tool_result.hpp"

namespace corvane {

nlohmann::json CallToolResult::toJSON() const& {
    return CallToolResult(*this).toJSON();
}

nlohmann::json CallToolResult::toJSON() && {
    nlohmann::json item = nlohmann::json::object();
    item["type"] = "text";
    item["text"] = std::move(text);
    nlohmann::json result = nlohmann::json::object();
    result["content"] = nlohmann::json::array();
    result["content"].push_back(std::move(item));
    result["structuredContent"] = std::move(structuredContent);
    result["isError"] = isError;
    return result;
}

} // namespace corvane
