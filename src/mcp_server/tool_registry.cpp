#include "mcp_server/tool_registry.hpp"

#include "mcp_server/command_output_tools.hpp"
#include "mcp_server/session_tools.hpp"
#include "mcp_server/terminal_status_tool.hpp"

namespace corvane {

const std::vector<ToolDefinition>& ToolRegistry::tools() {
    static const std::vector<ToolDefinition> tools = [] {
        const auto& sessionTools = SessionTools::definitions();
        const auto& commandOutputTools = CommandOutputTools::definitions();
        std::vector<ToolDefinition> all{TerminalStatusTool::definition()};
        all.insert(all.end(), sessionTools.begin(), sessionTools.begin() + 3);
        all.insert(all.end(), commandOutputTools.begin(), commandOutputTools.end());
        all.push_back(sessionTools[3]);
        return all;
    }();
    return tools;
}

nlohmann::json ToolRegistry::sessionIdSchema() {
    return {{"type", "string"}, {"format", "uuid"}};
}

nlohmann::json ToolRegistry::objectSchema(nlohmann::json properties, std::vector<const char*> required) {
    nlohmann::json schema = {
        {"type", "object"},
        {"properties", properties.is_null() ? nlohmann::json::object() : std::move(properties)},
        {"additionalProperties", false},
    };
    if (!required.empty()) {
        schema["required"] = required;
    }
    return schema;
}

const nlohmann::json& ToolRegistry::sessionTargetSchema() {
    static const nlohmann::json schema = objectSchema({{"sessionId", sessionIdSchema()}}, {"sessionId"});
    return schema;
}

const nlohmann::json& ToolRegistry::outputSchema() {
    static const nlohmann::json schema = {
        {"type", "object"},
        {"properties",
         {
             {"requestId", {{"type", "string"}, {"format", "uuid"}}},
             {"ok", {{"type", "boolean"}}},
             {"data", {{"type", "object"}}},
             {"warnings", {{"type", "array"}}},
             {"error", {{"type", nlohmann::json::array({"object", "null"})}}},
         }},
        {"required", nlohmann::json::array({"requestId", "ok"})},
    };
    return schema;
}

} // namespace corvane
