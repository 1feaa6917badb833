/*
 * Checks that the tool registry advertises a fixed catalogue of nine Terminal tools, each with its
 * name, title, description, input schema, shared output schema and four boolean hints.
 * Hand-written expectations are compared three ways: as parsed JSON records per tool, as shape
 * rules across every schema, and as the exact serialized line a message handler writes for a
 * "tools/list" request. The registry's order is also tied to the order of the ToolName
 * enumeration, so adding, removing or reordering a tool means updating the enumeration, the
 * expected rows and the expected answer string together.
 */
#include "bridge_models/tool_name.hpp"
#include "mcp_server/mcp_server.hpp"
#include "mcp_server/tool_registry.hpp"
#include "support/mcp_line_answer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using nlohmann::json;

// The catalogue as clients must see it, written out by hand.
const json expectedOutputSchema = json::parse(R"({
  "type": "object",
  "properties": {
    "requestId": {"type": "string", "format": "uuid"},
    "ok": {"type": "boolean"},
    "data": {"type": "object"},
    "warnings": {"type": "array"},
    "error": {"type": ["object", "null"]}
  },
  "required": ["requestId", "ok"]
})");

// Input schema for tools that take no arguments: no properties, and additionalProperties false, so
// any supplied argument fails validation.
const json emptySchema =
    json::parse(R"({"type": "object", "properties": {}, "additionalProperties": false})");

// Shared by terminal_capture_screen and terminal_focus_session, and also compared directly against
// ToolRegistry::sessionTargetSchema(); sessionId is the only accepted and the only required field.
const json sessionTargetSchema = json::parse(R"({
  "type": "object",
  "properties": {"sessionId": {"type": "string", "format": "uuid"}},
  "additionalProperties": false,
  "required": ["sessionId"]
})");

// One hand-written catalogue row, filled by positional aggregate initialization in
// expectedTools().
struct ExpectedTool {
    const char* name;
    const char* title;
    const char* description;
    json inputSchema;
    // The four flags become destructiveHint, idempotentHint, openWorldHint and readOnlyHint in
    // that order; since rows are positional, swapping two values silently swaps the hints rather
    // than failing to compile.
    bool destructive, idempotent, openWorld, readOnly;
};

// Rows are listed in the order the registry must return them. Only terminal_send_command and
// terminal_send_key are destructive and open-world; terminal_capture_screen is read-only yet not
// idempotent, and terminal_focus_session is idempotent but not read-only.
std::vector<ExpectedTool> expectedTools() {
    return {
        {"terminal_status", "Terminal bridge status",
         "Return bridge, Terminal.app, automation permission, client, window, and session status without "
         "changing Terminal.app.",
         emptySchema, false, true, false, true},
        {"terminal_list_sessions", "List Terminal sessions",
         "List registered Terminal.app tabs without selecting a command target.",
         json::parse(R"({"type": "object", "additionalProperties": false, "properties": {
            "includeReadOnly": {"type": "boolean"}, "includeBusy": {"type": "boolean"}}})"),
         false, true, false, true},
        {"terminal_get_active_session", "Get active Terminal session",
         "Return the selected Terminal tab for discovery only.", emptySchema, false, true, false, true},
        {"terminal_create_session", "Create Terminal session",
         "Create a new managed Terminal window. Terminal tab creation is not available in the official "
         "scripting dictionary.",
         json::parse(R"({"type": "object", "additionalProperties": false, "properties": {
            "kind": {"type": "string", "enum": ["window"]}}})"),
         false, false, false, false},
        {"terminal_send_command", "Send command to Terminal session",
         "Deliver the exact command string to an allowed, valid Terminal.app tab. Busy sessions are rejected "
         "unless busy session input is enabled in Corvane settings. Delivery does not imply completion or "
         "success.",
         json::parse(R"({"type": "object", "additionalProperties": false, "properties": {
            "sessionId": {"type": "string", "format": "uuid"},
            "command": {"type": "string", "minLength": 1}}, "required": ["sessionId", "command"]})"),
         true, false, true, false},
        {"terminal_send_key", "Send special key to Terminal session",
         "Focus an allowed Terminal.app tab and deliver one supported special key such as upArrow. Busy "
         "sessions are rejected unless busy session input is enabled in Corvane settings. Requires macOS "
         "Accessibility permission.",
         json::parse(R"({"type": "object", "additionalProperties": false, "properties": {
            "sessionId": {"type": "string", "format": "uuid"},
            "key": {"type": "string", "enum": ["upArrow", "downArrow", "leftArrow", "rightArrow", "return",
              "escape", "tab", "delete", "forwardDelete", "home", "end", "pageUp", "pageDown"]},
            "repeatCount": {"type": "integer", "minimum": 1, "maximum": 50}},
            "required": ["sessionId", "key"]})"),
         true, false, true, false},
        {"terminal_read_output", "Read Terminal session output",
         "Read a bounded suffix of visible contents or scrollback from an explicitly identified Terminal.app "
         "tab.",
         json::parse(R"({"type": "object", "additionalProperties": false, "properties": {
            "sessionId": {"type": "string", "format": "uuid"},
            "source": {"type": "string", "enum": ["visible", "history"]},
            "maxCharacters": {"type": "integer", "minimum": 1, "maximum": 50000}},
            "required": ["sessionId"]})"),
         false, true, false, true},
        {"terminal_capture_screen", "Capture Terminal session screen",
         "Capture the selected Terminal window containing an explicitly identified session as a PNG file and "
         "return its local path.",
         sessionTargetSchema, false, false, false, true},
        {"terminal_focus_session", "Focus Terminal session",
         "Select an explicitly identified Terminal.app tab and activate Terminal.app.", sessionTargetSchema,
         false, true, false, false},
    };
}

// Each registry entry must equal, as parsed JSON, the record built from its expected row, and its
// name must be the raw value of the ToolName case at the same index.
TEST(ToolRegistryTest, AdvertisesTheNineToolsExactlyInToolNameOrder) {
    const auto& tools = ToolRegistry::tools();
    const auto expected = expectedTools();
    // ASSERT rather than EXPECT, so a size mismatch stops the test before tools[index] could run
    // past the end of the shorter list.
    ASSERT_EQ(tools.size(), expected.size());
    const auto& names = allCases<ToolName>();
    for (size_t index = 0; index < expected.size(); ++index) {
        // Labels any failure inside this iteration with the tool's name, since the index alone is
        // hard to map back to a tool.
        SCOPED_TRACE(expected[index].name);
        const ExpectedTool& want = expected[index];
        // Rebuilds the record toJSON() must produce; every tool carries the same outputSchema, and
        // the hints are nested under "annotations".
        json record = {
            {"name", want.name},
            {"title", want.title},
            {"description", want.description},
            {"inputSchema", want.inputSchema},
            {"outputSchema", expectedOutputSchema},
            {"annotations",
             {{"destructiveHint", want.destructive},
              {"idempotentHint", want.idempotent},
              {"openWorldHint", want.openWorld},
              {"readOnlyHint", want.readOnly}}},
        };
        // Compares values, not text: two JSON objects with the same keys in different order are
        // equal here, so key order and formatting are covered only by the byte-for-byte test
        // below.
        EXPECT_EQ(tools[index].toJSON(), record);
        // Ties the catalogue order to allCases<ToolName>(): moving a tool in either the registry
        // or the enumeration fails this line.
        EXPECT_EQ(tools[index].name, rawValue(names[index]));
    }
}

// Annotations must hold exactly four entries, all booleans; an added title or any other key raises
// the count to five and fails.
TEST(ToolRegistryTest, WritesEveryHintAndNoAnnotationTitle) {
    for (const auto& tool : ToolRegistry::tools()) {
        json annotations = tool.toJSON().at("annotations");
        EXPECT_EQ(annotations.size(), 4u) << tool.name;
        for (const auto& [hint, value] : annotations.items()) {
            // Names both the tool and the offending hint key, so a non-boolean value can be
            // located directly.
            EXPECT_TRUE(value.is_boolean()) << tool.name << " " << hint;
        }
    }
}

// The output schema leaves out additionalProperties, so answers may carry top-level fields beyond
// the five listed, while every input schema sets it to false and rejects unknown arguments.
TEST(ToolRegistryTest, SchemasKeepTheirDistinctiveShapes) {
    EXPECT_EQ(ToolRegistry::outputSchema(), expectedOutputSchema);
    EXPECT_FALSE(ToolRegistry::outputSchema().contains("additionalProperties"));
    EXPECT_EQ(ToolRegistry::sessionTargetSchema(), sessionTargetSchema);
    for (const auto& tool : ToolRegistry::tools()) {
        EXPECT_EQ(tool.inputSchema.at("additionalProperties"), false) << tool.name;
    }
    // The tools that take no session declare nothing required, so an empty object satisfies them.
    for (size_t index : {0, 1, 2, 3}) {
        // Indices 0 to 3 are terminal_status, terminal_list_sessions, terminal_get_active_session
        // and terminal_create_session in the expected order.
        EXPECT_FALSE(ToolRegistry::tools()[index].inputSchema.contains("required"));
    }
    // Index 5 is terminal_send_key; its key enumeration must keep 13 entries, starting with
    // upArrow and ending with pageDown.
    const json& keys = ToolRegistry::tools()[5].inputSchema["properties"]["key"]["enum"];
    // ASSERT so front() and back() below are never called on a list of the wrong length.
    ASSERT_EQ(keys.size(), 13u);
    EXPECT_EQ(keys.front(), "upArrow");
    EXPECT_EQ(keys.back(), "pageDown");
}

// The "tools/list" answer exactly as the relay writes it. Clients cache and compare the catalogue, so
// any change of a name, title, description, schema, hint or of the order shows here, down to the byte.
const char* const expectedListAnswer =
    R"({"id":1,"jsonrpc":"2.0","result":{"tools":[)"
    R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":true},)"
    R"("description":"Return bridge, Terminal.app, automation permission, client, window, and session status without changing Terminal.app.",)"
    R"("inputSchema":{"additionalProperties":false,"properties":{},"type":"object"},)"
    R"("name":"terminal_status",)"
    R"("outputSchema":{"properties":{"data":{"type":"object"},"error":{"type":["object","null"]},"ok":{"type":"boolean"},"requestId":{"format":"uuid","type":"string"},"warnings":{"type":"array"}},"required":["requestId","ok"],"type":"object"},)"
    R"("title":"Terminal bridge status"},)"
    R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":true},)"
    R"("description":"List registered Terminal.app tabs without selecting a command target.",)"
    R"("inputSchema":{"additionalProperties":false,"properties":{"includeBusy":{"type":"boolean"},"includeReadOnly":{"type":"boolean"}},"type":"object"},)"
    R"("name":"terminal_list_sessions",)"
    R"("outputSchema":{"properties":{"data":{"type":"object"},"error":{"type":["object","null"]},"ok":{"type":"boolean"},"requestId":{"format":"uuid","type":"string"},"warnings":{"type":"array"}},"required":["requestId","ok"],"type":"object"},)"
    R"("title":"List Terminal sessions"},)"
    R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":true},)"
    R"("description":"Return the selected Terminal tab for discovery only.",)"
    R"("inputSchema":{"additionalProperties":false,"properties":{},"type":"object"},)"
    R"("name":"terminal_get_active_session",)"
    R"("outputSchema":{"properties":{"data":{"type":"object"},"error":{"type":["object","null"]},"ok":{"type":"boolean"},"requestId":{"format":"uuid","type":"string"},"warnings":{"type":"array"}},"required":["requestId","ok"],"type":"object"},)"
    R"("title":"Get active Terminal session"},)"
    R"({"annotations":{"destructiveHint":false,"idempotentHint":false,"openWorldHint":false,"readOnlyHint":false},)"
    R"("description":"Create a new managed Terminal window. Terminal tab creation is not available in the official scripting dictionary.",)"
    R"("inputSchema":{"additionalProperties":false,"properties":{"kind":{"enum":["window"],"type":"string"}},"type":"object"},)"
    R"("name":"terminal_create_session",)"
    R"("outputSchema":{"properties":{"data":{"type":"object"},"error":{"type":["object","null"]},"ok":{"type":"boolean"},"requestId":{"format":"uuid","type":"string"},"warnings":{"type":"array"}},"required":["requestId","ok"],"type":"object"},)"
    R"("title":"Create Terminal session"},)"
    R"({"annotations":{"destructiveHint":true,"idempotentHint":false,"openWorldHint":true,"readOnlyHint":false},)"
    R"("description":"Deliver the exact command string to an allowed, valid Terminal.app tab. Busy sessions are rejected unless busy session input is enabled in Corvane settings. Delivery does not imply completion or success.",)"
    R"("inputSchema":{"additionalProperties":false,"properties":{"command":{"minLength":1,"type":"string"},"sessionId":{"format":"uuid","type":"string"}},"required":["sessionId","command"],"type":"object"},)"
    R"("name":"terminal_send_command",)"
    R"("outputSchema":{"properties":{"data":{"type":"object"},"error":{"type":["object","null"]},"ok":{"type":"boolean"},"requestId":{"format":"uuid","type":"string"},"warnings":{"type":"array"}},"required":["requestId","ok"],"type":"object"},)"
    R"("title":"Send command to Terminal session"},)"
    R"({"annotations":{"destructiveHint":true,"idempotentHint":false,"openWorldHint":true,"readOnlyHint":false},)"
    R"("description":"Focus an allowed Terminal.app tab and deliver one supported special key such as upArrow. Busy sessions are rejected unless busy session input is enabled in Corvane settings. Requires macOS Accessibility permission.",)"
    R"("inputSchema":{"additionalProperties":false,"properties":{"key":{"enum":["upArrow","downArrow","leftArrow","rightArrow","return","escape","tab","delete","forwardDelete","home","end","pageUp","pageDown"],"type":"string"},"repeatCount":{"maximum":50,"minimum":1,"type":"integer"},"sessionId":{"format":"uuid","type":"string"}},"required":["sessionId","key"],"type":"object"},)"
    R"("name":"terminal_send_key",)"
    R"("outputSchema":{"properties":{"data":{"type":"object"},"error":{"type":["object","null"]},"ok":{"type":"boolean"},"requestId":{"format":"uuid","type":"string"},"warnings":{"type":"array"}},"required":["requestId","ok"],"type":"object"},)"
    R"("title":"Send special key to Terminal session"},)"
    R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":true},)"
    R"("description":"Read a bounded suffix of visible contents or scrollback from an explicitly identified Terminal.app tab.",)"
    R"("inputSchema":{"additionalProperties":false,"properties":{"maxCharacters":{"maximum":50000,"minimum":1,"type":"integer"},"sessionId":{"format":"uuid","type":"string"},"source":{"enum":["visible","history"],"type":"string"}},"required":["sessionId"],"type":"object"},)"
    R"("name":"terminal_read_output",)"
    R"("outputSchema":{"properties":{"data":{"type":"object"},"error":{"type":["object","null"]},"ok":{"type":"boolean"},"requestId":{"format":"uuid","type":"string"},"warnings":{"type":"array"}},"required":["requestId","ok"],"type":"object"},)"
    R"("title":"Read Terminal session output"},)"
    R"({"annotations":{"destructiveHint":false,"idempotentHint":false,"openWorldHint":false,"readOnlyHint":true},)"
    R"("description":"Capture the selected Terminal window containing an explicitly identified session as a PNG file and return its local path.",)"
    R"("inputSchema":{"additionalProperties":false,"properties":{"sessionId":{"format":"uuid","type":"string"}},"required":["sessionId"],"type":"object"},)"
    R"("name":"terminal_capture_screen",)"
    R"("outputSchema":{"properties":{"data":{"type":"object"},"error":{"type":["object","null"]},"ok":{"type":"boolean"},"requestId":{"format":"uuid","type":"string"},"warnings":{"type":"array"}},"required":["requestId","ok"],"type":"object"},)"
    R"("title":"Capture Terminal session screen"},)"
    R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":false},)"
    R"("description":"Select an explicitly identified Terminal.app tab and activate Terminal.app.",)"
    R"("inputSchema":{"additionalProperties":false,"properties":{"sessionId":{"format":"uuid","type":"string"}},"required":["sessionId"],"type":"object"},)"
    R"("name":"terminal_focus_session",)"
    R"("outputSchema":{"properties":{"data":{"type":"object"},"error":{"type":["object","null"]},"ok":{"type":"boolean"},"requestId":{"format":"uuid","type":"string"},"warnings":{"type":"array"}},"required":["requestId","ok"],"type":"object"},)"
    R"("title":"Focus Terminal session"})"
    R"(]}})";

// Sends one "tools/list" request through a real message handler and compares the whole written
// line with the expected string; in that string object keys appear in alphabetical order, and the
// request id 1 is echoed back.
TEST(ToolRegistryTest, ListsTheCatalogueByteForByte) {
    // The server name and version passed here do not appear in a "tools/list" answer, as the
    // expected string shows.
    MCPMessageHandler handler({"corvane-relay-bridge", "1.0.3"});
    // The handler takes its catalogue from this callback, so the answer reflects exactly what
    // ToolRegistry::tools() returns.
    handler.setListToolsHandler([] { return ToolRegistry::tools(); });
    // answerLine yields an optional-like result that is empty when the handler writes no line for
    // the request.
    const auto answer = testing::answerLine(handler, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    // ASSERT so the dereference on the next line never touches an empty result.
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, expectedListAnswer);
}

} // namespace
} // namespace corvane
