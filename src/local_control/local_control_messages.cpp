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

LocalControlResponse LocalControlResponse::fromJSONText(std::string text) {
    // One pass over the text finds the payload and the rest of the response. The rest is small and
    // is read member by member; the payload, which may be long, is kept as its own bytes where they
    // are already in the written form, and written again otherwise.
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
    LocalControlResponse response =
        decodeJSON<LocalControlResponse>(envelope, DateForm::secondsSinceReferenceDate);
    if (data && data->in(text) != "null") {
        if (data->written) {
            text.resize(data->end);
            text.erase(0, data->begin);
            response.data = WrittenJSON::fromWrittenText(std::move(text));
        } else {
            try {
                response.data = WrittenJSON(parseJSONText(data->in(text)));
            } catch (const JSONDecodingError& error) {
                throw JSONDecodingError(std::string("LocalControlResponse.data: ") + error.what());
            }
        }
    }
    return response;
}

} // namespace corvane
