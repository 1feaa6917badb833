/*
 * Builds the fixed tool catalogue. Small helpers assemble JSON Schema pieces: UUID strings,
 * bounded integers and closed objects. `record` pairs each tool's name and texts with one of five
 * annotation presets and the shared output schema. `tools()` builds its vector once as a
 * function-local static, so the schemas and key list are computed on the first call and the same
 * reference is returned afterwards. The two static schema accessors follow the same pattern, and
 * `tools()` calls both while it builds, so they are initialised during that first call.
 */
#include "mcp_server/tool_registry.hpp"

#include "bridge_models/terminal_key.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_name.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace corvane {

namespace {

using nlohmann::json;

// The behaviour hints, by what a tool does.
/// Reads the terminal or the bridge and changes nothing.
constexpr ToolAnnotations looksOnly{
    .destructiveHint = false, .idempotentHint = true, .openWorldHint = false, .readOnlyHint = true};
/// Opens a new window each time.
constexpr ToolAnnotations opensWindow{
    .destructiveHint = false, .idempotentHint = false, .openWorldHint = false, .readOnlyHint = false};
/// Hands input to whatever runs in the tab.
constexpr ToolAnnotations sendsInput{
    .destructiveHint = true, .idempotentHint = false, .openWorldHint = true, .readOnlyHint = false};
/// Writes a new picture file each time and changes nothing in the terminal.
constexpr ToolAnnotations capturesWindow{
    .destructiveHint = false, .idempotentHint = false, .openWorldHint = false, .readOnlyHint = true};
/// Brings a tab to the front.
constexpr ToolAnnotations focusesTab{
    .destructiveHint = false, .idempotentHint = true, .openWorldHint = false, .readOnlyHint = false};

/// The UUID string schema: every session id property, and the answer's request id.
json uuidSchema() {
    // Returns a fresh object on each call; it is used for every sessionId property and for
    // requestId in the output schema.
    return {{"type", "string"}, {"format", "uuid"}};
}

/// An integer within the bounds its input's validation accepts.
json integerSchema(std::int64_t minimum, std::int64_t maximum) {
    // JSON Schema treats minimum and maximum as inclusive, so both limit values themselves are
    // accepted.
    return {{"type", "integer"}, {"minimum", minimum}, {"maximum", maximum}};
}

/// An input schema: an object with these properties, no others, and the required names in order.
json objectSchema(json properties, std::initializer_list<const char*> required = {}) {
    // With additionalProperties false, a client checking the schema rejects any property not
    // listed, such as a misspelt "sessionID".
    json schema = {
        {"type", "object"},
        {"properties", std::move(properties)},
        {"additionalProperties", false},
    };
    // With no required names the key is left out entirely rather than written as an empty array;
    // status, listSessions, getActiveSession and createSession take this path.
    if (required.size() > 0) {
        // Converting the initializer list gives a JSON array of the names as strings, in the order
        // they were given.
        schema["required"] = json(required);
    }
    return schema;
}

/// Every key's raw value in declaration order: a key added to `TerminalKey` is advertised with it.
json keyNames() {
    // Starting from an explicit empty array keeps the result an array even with no cases; a
    // default json would stay null.
    json names = json::array();
    for (TerminalKey key : allCases<TerminalKey>()) {
        // Each raw value becomes one string in the enum that sendKey's "key" property accepts.
        names.push_back(std::string(rawValue(key)));
    }
    return names;
}

/// One tool's record; the output schema is every tool's.
ToolDefinition record(ToolName tool, const char* title, const char* description, json inputSchema,
                      ToolAnnotations annotations) {
    // The designated initialisers follow ToolDefinition's field order; each record holds its own
    // copy of the shared output schema.
    return ToolDefinition{
        .name = std::string(rawValue(tool)),
        .title = title,
        .description = description,
        .inputSchema = std::move(inputSchema),
        .outputSchema = ToolRegistry::outputSchema(),
        .annotations = annotations,
    };
}

} // namespace

const std::vector<ToolDefinition>& ToolRegistry::tools() {
    // As a function-local static, the vector is initialised once even if the first calls come from
    // several threads at once, and it lives until the program exits.
    static const std::vector<ToolDefinition> tools{
        record(ToolName::status, "Terminal bridge status",
               "Return bridge, Terminal.app, automation permission, client, window, and session status "
               "without changing Terminal.app.",
               objectSchema(json::object()), looksOnly),
        record(ToolName::listSessions, "List Terminal sessions",
               "List registered Terminal.app tabs without selecting a command target.",
               objectSchema({
                   {"includeReadOnly", {{"type", "boolean"}}},
                   {"includeBusy", {{"type", "boolean"}}},
               }),
               looksOnly),
        record(ToolName::getActiveSession, "Get active Terminal session",
               "Return the selected Terminal tab for discovery only.", objectSchema(json::object()),
               looksOnly),
        record(ToolName::createSession, "Create Terminal session",
               "Create a new managed Terminal window. Terminal tab creation is not available in the official "
               "scripting dictionary.",
               objectSchema({
                   {"kind", {{"type", "string"}, {"enum", json::array({"window"})}}},
               }),
               opensWindow),
        record(ToolName::sendCommand, "Send command to Terminal session",
               "Deliver the exact command string to an allowed, valid Terminal.app tab. Busy sessions are "
               "rejected unless busy session input is enabled in Corvane settings. Delivery does not imply "
               "completion or success.",
               objectSchema(
                   {
                       {"sessionId", uuidSchema()},
                       {"command", {{"type", "string"}, {"minLength", 1}}},
                   },
                   {"sessionId", "command"}),
               sendsInput),
        record(
            ToolName::sendKey, "Send special key to Terminal session",
            "Focus an allowed Terminal.app tab and deliver one supported special key such as upArrow. Busy "
            "sessions are rejected unless busy session input is enabled in Corvane settings. Requires "
            "macOS Accessibility permission.",
            objectSchema(
                {
                    {"sessionId", uuidSchema()},
                    {"key", {{"type", "string"}, {"enum", keyNames()}}},
                    {"repeatCount",
                     integerSchema(SendKeyInput::minimumRepeatCount, SendKeyInput::maximumRepeatCount)},
                },
                {"sessionId", "key"}),
            sendsInput),
        record(ToolName::readOutput, "Read Terminal session output",
               "Read a bounded suffix of visible contents or scrollback from an explicitly identified "
               "Terminal.app tab.",
               objectSchema(
                   {
                       {"sessionId", uuidSchema()},
                       {"source", {{"type", "string"}, {"enum", json::array({"visible", "history"})}}},
                       {"maxCharacters", integerSchema(ReadOutputInput::minimumMaxCharacters,
                                                       ReadOutputInput::maximumMaxCharacters)},
                   },
                   {"sessionId"}),
               looksOnly),
        record(ToolName::captureScreen, "Capture Terminal session screen",
               "Capture the selected Terminal window containing an explicitly identified session as a PNG "
               "file and return its local path.",
               sessionTargetSchema(), capturesWindow),
        record(ToolName::focusSession, "Focus Terminal session",
               "Select an explicitly identified Terminal.app tab and activate Terminal.app.",
               sessionTargetSchema(), focusesTab),
    };
    // Every caller gets a reference to the same static vector.
    return tools;
}

const nlohmann::json& ToolRegistry::sessionTargetSchema() {
    // The one property is required, so a call without sessionId fails validation; captureScreen
    // and focusSession share this object.
    static const json schema = objectSchema({{"sessionId", uuidSchema()}}, {"sessionId"});
    return schema;
}

const nlohmann::json& ToolRegistry::outputSchema() {
    // Only requestId and ok are required, and error may be an object or null. Unlike the input
    // schemas, this one sets no additionalProperties limit, so extra response fields pass.
    static const json schema = {
        {"type", "object"},
        {"properties",
         {
             {"requestId", uuidSchema()},
             {"ok", {{"type", "boolean"}}},
             {"data", {{"type", "object"}}},
             {"warnings", {{"type", "array"}}},
             {"error", {{"type", json::array({"object", "null"})}}},
         }},
        {"required", json::array({"requestId", "ok"})},
    };
    return schema;
}

} // namespace corvane
