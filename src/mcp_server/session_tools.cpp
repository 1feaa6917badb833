/*
 * Builds the records of the four session tools, each pairing a name taken from ToolName with a
 * title, a description, an input schema from ToolRegistry, the shared output schema and hints
 * about the tool's effects.
 */
#include "mcp_server/session_tools.hpp"

#include "bridge_models/tool_name.hpp"
#include "mcp_server/tool_registry.hpp"

namespace corvane {

// Returns one vector built on the first call; a function-local static is initialised only once
// even when threads race, and the returned reference stays valid for the rest of the program.
const std::vector<ToolDefinition>& SessionTools::definitions() {
    // Kept in the order list, active, create, focus. Only list and active are read-only, and only
    // create is not idempotent; its "kind" argument accepts "window" alone, and focus takes the
    // common session-target schema.
    static const std::vector<ToolDefinition> definitions{
        {
            std::string(rawValue(ToolName::listSessions)),
            "List Terminal sessions",
            "List registered Terminal.app tabs without selecting a command target.",
            ToolRegistry::objectSchema({
                {"includeReadOnly", {{"type", "boolean"}}},
                {"includeBusy", {{"type", "boolean"}}},
            }),
            ToolRegistry::outputSchema(),
            {.destructiveHint = false, .idempotentHint = true, .openWorldHint = false, .readOnlyHint = true},
        },
        {
            std::string(rawValue(ToolName::getActiveSession)),
            "Get active Terminal session",
            "Return the selected Terminal tab for discovery only.",
            ToolRegistry::objectSchema(nlohmann::json::object()),
            ToolRegistry::outputSchema(),
            {.destructiveHint = false, .idempotentHint = true, .openWorldHint = false, .readOnlyHint = true},
        },
        {
            std::string(rawValue(ToolName::createSession)),
            "Create Terminal session",
            "Create a new managed Terminal window. Terminal tab creation is not available in the official "
            "scripting dictionary.",
            ToolRegistry::objectSchema({
                {"kind", {{"type", "string"}, {"enum", nlohmann::json::array({"window"})}}},
            }),
            ToolRegistry::outputSchema(),
            {.destructiveHint = false,
             .idempotentHint = false,
             .openWorldHint = false,
             .readOnlyHint = false},
        },
        {
            std::string(rawValue(ToolName::focusSession)),
            "Focus Terminal session",
            "Select an explicitly identified Terminal.app tab and activate Terminal.app.",
            ToolRegistry::sessionTargetSchema(),
            ToolRegistry::outputSchema(),
            {.destructiveHint = false, .idempotentHint = true, .openWorldHint = false, .readOnlyHint = false},
        },
    };
    return definitions;
}

} // namespace corvane
