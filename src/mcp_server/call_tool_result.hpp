#pragma once

#include "local_control/request_cancellation.hpp"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvane {

/// The parameters of "tools/call": the tool's name as the client sent it and its arguments, if any.
struct CallToolRequest {
    std::string name;
    std::optional<nlohmann::json> arguments;
    /// Cancelled when the client sends "notifications/cancelled" for this call; null when the call
    /// cannot be cancelled.
    std::shared_ptr<RequestCancellation> cancellation = nullptr;
};

/// The answer to "tools/call": one text item, the structured content and the error flag.
struct CallToolResult {
    std::string text;
    /// The structured content; may be left null when `structuredContentText` holds it, which then
    /// stands for it.
    nlohmann::json structuredContent;
    bool isError = false;
    /// The structured content as compact JSON text, when the handler has written it already: the
    /// result's text then carries it as it is rather than writing the content again.
    std::optional<std::string> structuredContentText = std::nullopt;

    /// The MCP call result; "isError" is written also when false.
    nlohmann::json toJSON() const&;
    /// The same, taking over the text and the structured content instead of copying them.
    nlohmann::json toJSON() &&;
    /// The MCP call result as compact JSON text, as MCPServer::serialize writes toJSON().
    std::string jsonText() &&;
    /// The same text appended to `out`.
    void appendJSONText(std::string& out) &&;
};

} // namespace corvane
