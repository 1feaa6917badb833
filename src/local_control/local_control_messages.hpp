#pragma once

#include "bridge_models/json_coding.hpp"
#include "bridge_models/json_value.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/uuid.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Who is calling over the local-control socket.
struct LocalClientInput {
    std::string name;
    std::optional<std::string> version;
    std::int32_t processId = 0;

    friend bool operator==(const LocalClientInput&, const LocalClientInput&) = default;
};

/// One tool call, sent by the relay.
struct LocalControlRequest {
    /// The protocol version the relay writes and the router accepts.
    static constexpr std::int64_t currentProtocolVersion = 1;

    std::int64_t protocolVersion = currentProtocolVersion;
    UUID requestId;
    LocalClientInput client;
    ToolName operation = ToolName::status;
    /// The tool's arguments, always a JSON object: kept in the parsed form from the relay's input to
    /// the tool's input, with numbers read by applyJSONValueNumberRules.
    nlohmann::json arguments = nlohmann::json::object();

    /// Compact JSON text; an absent optional is left out.
    std::string jsonText() const;
    /// Reads a request from outside; throws JSONDecodingError for anything that is not one.
    static LocalControlRequest fromJSONText(std::string_view text);

    friend bool operator==(const LocalControlRequest&, const LocalControlRequest&) = default;
};

/// The answer to one request, sent back on the same connection.
struct LocalControlResponse {
    UUID requestId;
    bool ok = false;
    /// The tool's payload, which the response's text takes as it stands.
    std::optional<WrittenJSON> data;
    std::vector<StructuredError> warnings;
    std::optional<StructuredError> error;

    /// Compact JSON text; "warnings" is always written, "data" and "error" only when present. The
    /// payload opens the object ("data" sorts before every other key).
    std::string jsonText() const;
    /// Reads a response from outside, whatever its key order and spacing; throws JSONDecodingError for
    /// anything that is not one. The payload keeps the text's own bytes where they are already
    /// written as this system writes them, and is written again otherwise. `text` must be
    /// well-formed UTF-8, as the codec's frame check makes it.
    static LocalControlResponse fromJSONText(std::string text);

    friend bool operator==(const LocalControlResponse&, const LocalControlResponse&) = default;
};

/// A response read from outside to be passed on as text: read and checked as
/// LocalControlResponse::fromJSONText reads it, and kept as the text that jsonText() writes for it.
/// That text is the one received, taken as it stands, whenever it is already written so (the
/// application writes its responses with the same writer); any other is written again.
struct WrittenLocalControlResponse {
    UUID requestId;
    bool ok = false;
    /// The response as LocalControlResponse::jsonText() writes it.
    std::string text;

    /// Reads a response as LocalControlResponse::fromJSONText does, with the same errors and the same
    /// requirement on `text`.
    static WrittenLocalControlResponse fromJSONText(std::string text);
};

CORVANE_DECLARE_JSON_CODING(LocalClientInput)

CORVANE_DECLARE_JSON_CODING(LocalControlRequest)

CORVANE_DECLARE_JSON_CODING(LocalControlResponse)

} // namespace corvane
