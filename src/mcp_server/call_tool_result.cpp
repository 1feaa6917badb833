#include "mcp_server/call_tool_result.hpp"

namespace corvane {

void CallToolResult::writeText(JSONTextWriter& writer) const {
    writer.beginObject();
    writer.key("content");
    writer.beginArray();
    writer.beginObject();
    writer.key("text");
    writer.string(text);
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
    result.reserve(text.size() + text.size() / 4 + structuredContent.size() + 80);
    JSONTextWriter writer(result, DateForm::secondsSinceReferenceDate);
    writeText(writer);
    return result;
}

} // namespace corvane
