/*
 * Describes the four command and output tools for the registry; the list is built once on the
 * first call and shared afterwards. Each record gives the tool's name from ToolName, a title, a
 * description, an input schema from ToolRegistry's helpers, the common output schema and the hint
 * flags.
 */
#include "mcp_server/command_output_tools.hpp"

#include "bridge_models/terminal_key.hpp"
#include "bridge_models/tool_name.hpp"
#include "mcp_server/tool_registry.hpp"

namespace corvane {

namespace {

// The key enum lists every TerminalKey case's raw value in allCases order, so a new case appears
// in the schema without an edit here.
nlohmann::json keyNames() {
    nlohmann::json names = nlohmann::json::array();
    for (TerminalKey key : allCases<TerminalKey>()) {
        names.push_back(std::string(rawValue(key)));
    }
    return names;
}

} // namespace

const std::vector<ToolDefinition>& CommandOutputTools::definitions() {
    // A function-local static is initialised once, even with concurrent first callers. Send
    // command requires sessionId and a non-empty command. Send key requires sessionId and key,
    // with repeatCount optional between 1 and 50. Read output requires only sessionId, with an
    // optional source of visible or history and maxCharacters up to 50000. Both sending tools are
    // marked destructive, not idempotent and open-world. Screen capture is read-only yet not
    // idempotent.
    static const std::vector<ToolDefinition> definitions{
        {
            std::string(rawValue(ToolName::sendCommand)),
            "Send command to Terminal session",
            "Deliver the exact command string to an allowed, valid Terminal.app tab. Busy sessions are "
            "rejected unless busy session input is enabled in Corvane settings. Delivery does not imply "
            "completion or success.",
            ToolRegistry::objectSchema(
                {
                    {"sessionId", ToolRegistry::sessionIdSchema()},
                    {"command", {{"type", "string"}, {"minLength", 1}}},
                },
                {"sessionId", "command"}),
            ToolRegistry::outputSchema(),
            {.destructiveHint = true, .idempotentHint = false, .openWorldHint = true, .readOnlyHint = false},
        },
        {
            std::string(rawValue(ToolName::sendKey)),
            "Send special key to Terminal session",
            "Focus an allowed Terminal.app tab and deliver one supported special key such as upArrow. Busy "
            "sessions are rejected unless busy session input is enabled in Corvane settings. Requires macOS "
            "Accessibility permission.",
            ToolRegistry::objectSchema(
                {
                    {"sessionId", ToolRegistry::sessionIdSchema()},
                    {"key", {{"type", "string"}, {"enum", keyNames()}}},
                    {"repeatCount", {{"type", "integer"}, {"minimum", 1}, {"maximum", 50}}},
                },
                {"sessionId", "key"}),
            ToolRegistry::outputSchema(),
            {.destructiveHint = true, .idempotentHint = false, .openWorldHint = true, .readOnlyHint = false},
        },
        {
            std::string(rawValue(ToolName::readOutput)),
            "Read Terminal session output",
            "Read a bounded suffix of visible contents or scrollback from an explicitly identified "
            "Terminal.app tab.",
            ToolRegistry::objectSchema(
                {
                    {"sessionId", ToolRegistry::sessionIdSchema()},
                    {"source", {{"type", "string"}, {"enum", nlohmann::json::array({"visible", "history"})}}},
                    {"maxCharacters", {{"type", "integer"}, {"minimum", 1}, {"maximum", 50000}}},
                },
                {"sessionId"}),
            ToolRegistry::outputSchema(),
            {.destructiveHint = false, .idempotentHint = true, .openWorldHint = false, .readOnlyHint = true},
        },
        {
            std::string(rawValue(ToolName::captureScreen)),
            "Capture Terminal session screen",
            "Capture the selected Terminal window containing an explicitly identified session as a PNG file "
            "and return its local path.",
            ToolRegistry::sessionTargetSchema(),
            ToolRegistry::outputSchema(),
            {.destructiveHint = false, .idempotentHint = false, .openWorldHint = false, .readOnlyHint = true},
        },
    };
    // Returns a reference to the one static vector, valid for the rest of the program; each caller
    // sees the same records.
    return definitions;
}

} // namespace corvane
