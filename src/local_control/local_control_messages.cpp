#include "local_control/local_control_messages.hpp"

#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/record_fields.hpp"
#include "bridge_models/tool_result_json.hpp"
#include "local_control/written_json.hpp"

namespace corvane {

namespace {

/// How a response whose payload opens the object begins.
constexpr std::string_view dataPrefix = R"({"data":)";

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

std::string LocalControlRequest::jsonText() const {
    return encodeJSONText(*this);
}

LocalControlRequest LocalControlRequest::fromJSONText(std::string_view text) {
    return decodeMessageText<LocalControlRequest>(text);
}

std::string LocalControlResponse::jsonText() const {
    if (!data && !writtenData) {
        return encodeJSONText(*this);
    }
    // The payload is written on its own rather than copied into the envelope: "data" sorts before
    // every other key, so it opens the object.
    LocalControlResponse envelope;
    envelope.requestId = requestId;
    envelope.ok = ok;
    envelope.warnings = warnings;
    envelope.error = error;
    std::string rest = encodeJSONText(envelope);
    std::string dumped;
    if (!writtenData) {
        dumped = corvane::jsonText(data->json);
    }
    const std::string& payload = writtenData ? *writtenData : dumped;
    std::string text;
    text.reserve(rest.size() + payload.size() + 9);
    text.append(R"({"data":)");
    text.append(payload);
    text.push_back(',');
    text.append(rest, 1);
    return text;
}

LocalControlResponse LocalControlResponse::fromJSONText(std::string_view text) {
    if (jsonNestingDepth(text) > maximumJSONNestingDepth) {
        throw JSONDecodingError("JSON nesting is too deep");
    }
    nlohmann::json json = parseJSONText(text);
    // The payload is moved out before the envelope is read, so that it is never copied; any value
    // reads as a payload, so taking it out changes no failure.
    std::optional<ParsedJSON> data;
    if (json.is_object()) {
        if (auto found = json.find("data"); found != json.end() && !found->is_null()) {
            data.emplace(std::move(*found));
            *found = nullptr;
        }
    }
    LocalControlResponse response =
        decodeJSON<LocalControlResponse>(json, DateForm::secondsSinceReferenceDate);
    response.data = std::move(data);
    return response;
}

std::string_view RelayedResponse::dataText() const {
    if (!dataEnd) {
        return {};
    }
    return std::string_view(text).substr(dataPrefix.size(), *dataEnd - dataPrefix.size());
}

RelayedResponse RelayedResponse::fromJSONText(std::string text) {
    RelayedResponse relayed;
    if (text.starts_with(dataPrefix)) {
        // The payload opens the object, as the application writes it; the members after it are
        // read on their own, as an object of their own.
        // Only a payload followed by a comma: a member written straight after it would read as
        // the object's next member, and the whole text is no JSON.
        auto end = writtenJSONValueEnd(text, dataPrefix.size(), maximumJSONNestingDepth - 1);
        if (end && *end < text.size() && text[*end] == ',' &&
            std::string_view(text).substr(dataPrefix.size(), *end - dataPrefix.size()) != "null") {
            std::string rest = "{";
            rest.append(text, *end + 1);
            try {
                if (jsonNestingDepth(rest) <= maximumJSONNestingDepth) {
                    nlohmann::json envelope = parseJSONText(rest);
                    if (envelope.is_object() && !envelope.contains("data")) {
                        relayed.response =
                            decodeJSON<LocalControlResponse>(envelope, DateForm::secondsSinceReferenceDate);
                        relayed.dataEnd = *end;
                        relayed.text = std::move(text);
                        return relayed;
                    }
                }
            } catch (const std::exception&) {
                // Read again below, so that the failure is the one reading the whole text gives.
            }
        }
    }
    relayed.response = LocalControlResponse::fromJSONText(text);
    relayed.text = std::move(text);
    return relayed;
}

} // namespace corvane
