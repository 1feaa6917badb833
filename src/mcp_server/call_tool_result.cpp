/*
 * Writes an MCP tool result with its keys in sorted order: one text item holding the structured
 * content as a string, the error flag, then the structured content as raw JSON. jsonText reserves
 * the estimate first.
 */
#include "mcp_server/call_tool_result.hpp"

namespace corvane {

void CallToolResult::writeText(JSONTextWriter& writer) const {
    writer.beginObject();
    writer.key("content");
    writer.beginArray();
    writer.beginObject();
    writer.key("text");
    writer.writtenTextAsString(structuredContent);
    writer.key("type");
    writer.string("text");
    writer.endObject();
    writer.endArray();
    writer.key("isError");
    writer.boolean(isError);
    writer.key("structuredContent");
    writer.written(structuredContent);
    writer.endObject();
}

std::string CallToolResult::jsonText() const {
    std::string result;
    result.reserve(writtenSizeEstimate());
    JSONTextWriter writer(result, DateForm::secondsSinceReferenceDate);
    writeText(writer);
    return result;
}

std::size_t CallToolResult::writtenSizeEstimate() const {
    const std::size_t size = structuredContent.size();
    // For 400 bytes of content, 400 + 100 + 400 + 80 = 980 bytes are reserved.
    return size + size / 4 + size + 80; // the text item, escapes included, then the content itself
}

} // namespace corvane
