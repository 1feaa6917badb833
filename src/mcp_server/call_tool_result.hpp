#pragma once

#include "bridge_models/json_coding.hpp"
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

/// The answer to "tools/call": one text item, the structured content and the error flag. The text
/// item is the structured content's own text with each "/" escaped, as a JSON writer that escapes
/// slashes writes it.
struct CallToolResult {
    /// The structured content as compact JSON text with sorted keys, carried as it stands: written by
    /// the JSON text writer or taken from a frame whose UTF-8 was checked, so well-formed UTF-8.
    std::string structuredContent = "{}";
    bool isError = false;

    /// Writes the MCP call result; "isError" is written also when false.
    void writeText(JSONTextWriter& writer) const;
    /// The MCP call result as compact JSON text.
    std::string jsonText() const;
    /// Room enough for most results' text, to reserve before writing it.
    std::size_t writtenSizeEstimate() const;
};

} // namespace corvane
