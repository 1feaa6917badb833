#pragma once

#include "bridge_models/json_coding.hpp"
#include "bridge_models/json_value.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/uuid.hpp"

#include <cstdint>
#include <exception>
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
    /// Reads a response from outside; throws JSONDecodingError for anything that is not one.
    static LocalControlResponse fromJSONText(std::string_view text);

    friend bool operator==(const LocalControlResponse&, const LocalControlResponse&) = default;
};

/// A response whose payload is not written as the application writes every payload (see
/// canonicalJSONValueEnd): a fault of the application's writer, never of the caller.
class NonCanonicalResponseError : public JSONDecodingError {
public:
    using JSONDecodingError::JSONDecodingError;
    ~NonCanonicalResponseError() override;
};

/// A response as the relay reads it to pass it on: the payload, which opens the object as the
/// application writes it, is checked to be canonical JSON and kept as the frame's own text; the rest
/// of the response is read.
struct RelayedResponse {
    /// The response without its payload.
    LocalControlResponse response;
    /// The frame's text, which begins with {"data": and the payload when `dataEnd` is set.
    std::string text;
    /// Where the payload ends in `text`; none when the response has no payload.
    std::optional<std::size_t> dataEnd;

    /// The payload kept as text, or an empty view.
    std::string_view dataText() const;

    /// Reads a response from the text of a frame the codec has checked (so well-formed UTF-8); throws
    /// JSONDecodingError for anything that is no response, and NonCanonicalResponseError for a payload
    /// that is not first or not canonical.
    static RelayedResponse fromJSONText(std::string text);
};

CORVANE_DECLARE_JSON_CODING(LocalClientInput)

CORVANE_DECLARE_JSON_CODING(LocalControlRequest)

CORVANE_DECLARE_JSON_CODING(LocalControlResponse)

} // namespace corvane
