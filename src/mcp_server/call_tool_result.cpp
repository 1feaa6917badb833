#include "mcp_server/call_tool_result.hpp"

#include "bridge_models/json_coding.hpp"
#include "platform/utf8.hpp"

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

namespace {

/// `text` as a JSON string, as the serializer writes it. Well-formed UTF-8 without control
/// characters needs only its quotes and backslashes escaped, which is done here in one pass.
std::string quotedString(const std::string& text) {
    bool control = false;
    bool ascii = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        control = control || byte < 0x20;
        ascii = ascii && byte < 0x80;
    }
    if (control || (!ascii && !isWellFormedUTF8(text))) {
        return jsonText(nlohmann::json(text));
    }
    std::string result;
    result.reserve(text.size() + text.size() / 4 + 2);
    result.push_back('"');
    const char* const end = text.data() + text.size();
    const char* copied = text.data();
    for (const char* at = copied; at != end; ++at) {
        if (*at == '"' || *at == '\\') {
            result.append(copied, at);
            result.push_back('\\');
            copied = at;
        }
    }
    result.append(copied, end);
    result.push_back('"');
    return result;
}

} // namespace

std::string CallToolResult::jsonText() && {
    if (!structuredContentText) {
        return corvane::jsonText(std::move(*this).toJSON());
    }
    // The keys in the order the serializer writes them: "content", "isError", "structuredContent".
    std::string itemText = quotedString(text);
    std::string result;
    result.reserve(itemText.size() + structuredContentText->size() + 80);
    result.append(R"({"content":[{"text":)");
    result.append(itemText);
    result.append(R"(,"type":"text"}],"isError":)");
    result.append(isError ? "true" : "false");
    result.append(R"(,"structuredContent":)");
    result.append(*structuredContentText);
    result.push_back('}');
    return result;
}

} // namespace corvane
