/*
 * Turns a tool record into the JSON object the tool list advertises. Every field is written, and
 * all four hints are written as booleans, false ones included, inside a nested "annotations"
 * object.
 */
#include "mcp_server/tool_definition.hpp"

namespace corvane {

nlohmann::json ToolDefinition::toJSON() const {
    return {
        {"name", name},
        {"title", title},
        {"description", description},
        {"inputSchema", inputSchema},
        {"outputSchema", outputSchema},
        {"annotations",
         {
             {"destructiveHint", annotations.destructiveHint},
             {"idempotentHint", annotations.idempotentHint},
             {"openWorldHint", annotations.openWorldHint},
             {"readOnlyHint", annotations.readOnlyHint},
         }},
    };
}

} // namespace corvane
