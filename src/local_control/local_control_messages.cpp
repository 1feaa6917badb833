#include "local_control/local_control_messages.hpp"

#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/record_fields.hpp"
#include "bridge_models/tool_result_json.hpp"
#include "local_control/canonical_json.hpp"

namespace corvane {

namespace {

/// How a response whose payload opens the object begins.
constexpr std::string_view dataPrefix = R"({"data":)";

/// Fails for a response whose payload is not first or not canonical: as reading it fails when the
/// text is no response at all, else as the application's fault it is.
[[noreturn]] void refuseNonCanonical(std::string_view text) {
    (void)LocalControlResponse::fromJSONText(text);
    throw NonCanonicalResponseError("LocalControlResponse.data: not in canonical form");
}

template <class Message> Message decodeMessageText(std::string_view text) {
    if (jsonNestingDepth(text) > maximumJSONNestingDepth) {
        throw JSONDecodingError("JSON nesting is too deep");
    }
    return decodeJSON<Message>(parseJSONText(text), DateForm::secondsSinceReferenceDate);
}

} // namespace

template <> struct RecordFields<LocalClientInput> {
    static constexpr const char* name = "LocalClientInput";
    static constexpr auto fields = std::tuple{
        field("name", &LocalClientInput::name),
        field("version", &LocalClientInput::version),
        field("processId", &LocalClientInput::processId),
    };
};
template struct RecordCoding<LocalClientInput>;

template <> struct RecordFields<LocalControlRequest> {
    static constexpr const char* name = "LocalControlRequest";
    static constexpr auto fields = std::tuple{
        field("protocolVersion", &LocalControlRequest::protocolVersion),
        field("requestId", &LocalControlRequest::requestId),
        field("client", &LocalControlRequest::client),
        field("operation", &LocalControlRequest::operation),
        field("arguments", &LocalControlRequest::arguments),
    };
};
template struct RecordCoding<LocalControlRequest>;

template <> struct RecordFields<LocalControlResponse> {
    static constexpr const char* name = "LocalControlResponse";
    static constexpr auto fields = resultEnvelopeFields<LocalControlResponse>();
};
template struct RecordCoding<LocalControlResponse>;

NonCanonicalResponseError::~NonCanonicalResponseError() = default;

std::string LocalControlRequest::jsonText() const {
    return encodeJSONText(*this);
}

LocalControlRequest LocalControlRequest::fromJSONText(std::string_view text) {
    return decodeMessageText<LocalControlRequest>(text);
}

std::string LocalControlResponse::jsonText() const {
    return encodeJSONText(*this);
}

LocalControlResponse LocalControlResponse::fromJSONText(std::string_view text) {
    return decodeMessageText<LocalControlResponse>(text);
}

std::string_view RelayedResponse::dataText() const {
    if (!dataEnd) {
        return {};
    }
    return std::string_view(text).substr(dataPrefix.size(), *dataEnd - dataPrefix.size());
}

RelayedResponse RelayedResponse::fromJSONText(std::string text) {
    RelayedResponse relayed;
    std::string_view envelope = text;
    std::string rest;
    if (text.starts_with(dataPrefix)) {
        // The application writes the payload first ("data" sorts before every other key), in the
        // canonical form, followed by the rest of the response. The payload is checked and kept as
        // it stands; the rest is read as an object of its own.
        const auto end = canonicalJSONValueEnd(text, dataPrefix.size(), maximumJSONNestingDepth - 1);
        if (!end || *end == text.size() || text[*end] != ',' ||
            std::string_view(text).substr(dataPrefix.size(), *end - dataPrefix.size()) == "null") {
            refuseNonCanonical(text);
        }
        rest = "{";
        rest.append(text, *end + 1);
        envelope = rest;
        relayed.dataEnd = *end;
    }
    nlohmann::json json;
    try {
        if (jsonNestingDepth(envelope) > maximumJSONNestingDepth) {
            throw JSONDecodingError("JSON nesting is too deep");
        }
        json = parseJSONText(envelope);
        relayed.response = decodeJSON<LocalControlResponse>(json, DateForm::secondsSinceReferenceDate);
    } catch (const JSONDecodingError&) {
        if (relayed.dataEnd) {
            // Fails as reading the whole text fails, which names the place in that text.
            (void)LocalControlResponse::fromJSONText(text);
        }
        throw;
    }
    if (json.contains("data")) {
        // A payload anywhere but first, or a second one.
        refuseNonCanonical(text);
    }
    relayed.text = std::move(text);
    return relayed;
}

} // namespace corvane
