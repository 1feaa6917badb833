#include "local_control/local_control_messages.hpp"

#include "bridge_models/json_scanner.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/record_fields.hpp"
#include "bridge_models/tool_result_json.hpp"

namespace corvane {

namespace {

template <class Message> Message decodeMessageText(std::string_view text) {
    (void)JSONScanner(text, maximumJSONNestingDepth).value(); // JSON, and not too deep to parse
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

std::string LocalControlRequest::jsonText() const {
    return encodeJSONText(*this);
}

LocalControlRequest LocalControlRequest::fromJSONText(std::string_view text) {
    return decodeMessageText<LocalControlRequest>(text);
}

std::string LocalControlResponse::jsonText() const {
    std::string text;
    // Room for the payload and what most responses hold besides, so that a long payload is copied once.
    text.reserve((data ? data->text.size() : 0) + 512);
    JSONTextWriter writer(text, DateForm::secondsSinceReferenceDate);
    writer.value(*this);
    return text;
}

namespace {

/// A response's text read in one pass: its envelope decoded with no payload, and where its payload
/// stands, if it has one. The rest is small and is read member by member; the payload, which may be
/// long, is only found and checked here.
struct ScannedResponse {
    LocalControlResponse envelope;
    std::optional<ScannedJSONValue> data;
};

ScannedResponse scanResponse(std::string_view text) {
    std::optional<ScannedJSONValue> data;
    nlohmann::json envelope = nlohmann::json::object();
    JSONScanner(text, maximumJSONNestingDepth)
        .members([&](std::string_view key, const ScannedJSONValue& value) {
            // A repeated key counts with its last value, as a parsed object keeps it.
            const std::string name = JSONScanner::unescapedKey(key);
            if (name == "data") {
                data = value;
            } else if (name == "requestId" || name == "ok" || name == "warnings" || name == "error") {
                envelope[name] = parseJSONText(value.in(text));
            }
        });
    ScannedResponse scanned{decodeJSON<LocalControlResponse>(envelope, DateForm::secondsSinceReferenceDate),
                            std::nullopt};
    if (data && data->in(text) != "null") {
        scanned.data = data;
    }
    return scanned;
}

/// The payload found by scanResponse: its own bytes where they are already in the written form (the
/// text is then taken apart), and written again from its parsed value otherwise.
WrittenJSON payload(std::string& text, const ScannedJSONValue& data) {
    if (data.written) {
        text.resize(data.end);
        text.erase(0, data.begin);
        return WrittenJSON::fromWrittenText(std::move(text));
    }
    try {
        return WrittenJSON(parseJSONText(data.in(text)));
    } catch (const JSONDecodingError& error) {
        throw JSONDecodingError(std::string("LocalControlResponse.data: ") + error.what());
    }
}

/// Whether `text` is exactly what jsonText() writes for the response it was scanned as. Its payload,
/// if any, must be in the written form, and the rest must be what the writer writes around it: the
/// envelope is written with "null" standing in for the payload, and compared around it.
bool isWrittenResponse(std::string_view text, const ScannedResponse& scanned) {
    if (!scanned.data) {
        return text == scanned.envelope.jsonText();
    }
    if (!scanned.data->written) {
        return false;
    }
    constexpr std::string_view standIn = "null";
    LocalControlResponse envelope = scanned.envelope;
    envelope.data = WrittenJSON::fromWrittenText(std::string(standIn));
    const std::string written = envelope.jsonText();
    const std::size_t at = scanned.data->begin;
    const std::string_view before = text.substr(0, at);
    const std::string_view after = text.substr(scanned.data->end);
    return written.size() == before.size() + standIn.size() + after.size() && written.starts_with(before) &&
           std::string_view(written).substr(at, standIn.size()) == standIn && written.ends_with(after);
}

} // namespace

LocalControlResponse LocalControlResponse::fromJSONText(std::string text) {
    ScannedResponse scanned = scanResponse(text);
    if (scanned.data) {
        scanned.envelope.data = payload(text, *scanned.data);
    }
    return std::move(scanned.envelope);
}

WrittenLocalControlResponse WrittenLocalControlResponse::fromJSONText(std::string text) {
    ScannedResponse scanned = scanResponse(text);
    WrittenLocalControlResponse response{scanned.envelope.requestId, scanned.envelope.ok, {}};
    if (isWrittenResponse(text, scanned)) {
        response.text = std::move(text);
    } else {
        if (scanned.data) {
            scanned.envelope.data = payload(text, *scanned.data);
        }
        response.text = scanned.envelope.jsonText();
    }
    return response;
}

} // namespace corvane
