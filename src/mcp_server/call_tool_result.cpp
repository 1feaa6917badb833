#include "mcp_server/call_tool_result.hpp"

#include "bridge_models/json_coding.hpp"
#include "platform/utf8.hpp"

#include <array>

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
    result["structuredContent"] =
        structuredContentText ? nlohmann::json::parse(*structuredContentText) : std::move(structuredContent);
    result["isError"] = isError;
    return result;
}

namespace {

/// What a byte asks of the quoting: an escape, or the slow way.
enum ByteClass : unsigned char { plainByte = 0, escapedByte = 1, controlByte = 2, nonASCIIByte = 4 };

constexpr std::array<unsigned char, 256> byteClasses = [] {
    std::array<unsigned char, 256> classes{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
        classes[byte] = byte < 0x20 ? controlByte : byte >= 0x80 ? nonASCIIByte : plainByte;
    }
    classes['"'] = escapedByte;
    classes['\\'] = escapedByte;
    return classes;
}();

/// Appends `text` as a JSON string, as the serializer writes it. Well-formed UTF-8 without control
/// characters needs only its quotes and backslashes escaped, which is done here in one pass without
/// a branch for each byte; any other text is written by the serializer.
void appendQuotedString(std::string& out, const std::string& text) {
    const std::size_t start = out.size();
    out.resize(start + 2 * text.size() + 2);
    char* at = out.data() + start;
    *at++ = '"';
    unsigned char seen = 0;
    for (const char c : text) {
        const unsigned char byteClass = byteClasses[static_cast<unsigned char>(c)];
        seen |= byteClass;
        *at = '\\';
        at += byteClass & escapedByte;
        *at++ = c;
    }
    *at++ = '"';
    out.resize(std::size_t(at - out.data()));
    if ((seen & controlByte) || ((seen & nonASCIIByte) && !isWellFormedUTF8(text))) {
        out.resize(start);
        out.append(jsonText(nlohmann::json(text)));
    }
}

} // namespace

std::string CallToolResult::jsonText() && {
    std::string result;
    std::move(*this).appendJSONText(result);
    return result;
}

void CallToolResult::appendJSONText(std::string& out) && {
    if (!structuredContentText) {
        out.append(corvane::jsonText(std::move(*this).toJSON()));
        return;
    }
    // The keys in the order the serializer writes them: "content", "isError", "structuredContent".
    out.reserve(out.size() + text.size() + text.size() / 4 + structuredContentText->size() + 80);
    out.append(R"({"content":[{"text":)");
    appendQuotedString(out, text);
    out.append(R"(,"type":"text"}],"isError":)");
    out.append(isError ? "true" : "false");
    out.append(R"(,"structuredContent":)");
    out.append(*structuredContentText);
    out.push_back('}');
}

} // namespace corvane
