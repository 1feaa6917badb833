#include "local_control/local_control_messages.hpp"

#include "bridge_models/raw_value_enum.hpp"

namespace corvane {

namespace {

template <class Message> Message decodeMessageText(std::string_view text) {
    if (jsonNestingDepth(text) > maximumMessageNestingDepth) {
        throw JSONDecodingError("JSON nesting is too deep");
    }
    return decodeJSON<Message>(parseJSONText(text), DateForm::secondsSinceReferenceDate);
}

} // namespace

nlohmann::json JSONCoding<LocalClientInput>::encode(const LocalClientInput& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("name", value.name)
        .write("version", value.version)
        .write("processId", value.processId)
        .take();
}

LocalClientInput JSONCoding<LocalClientInput>::decode(const nlohmann::json& json, DateForm form) {
    JSONObjectReader reader(json, form, "LocalClientInput");
    LocalClientInput client;
    client.name = reader.required<std::string>("name");
    client.version = reader.optional<std::string>("version");
    client.processId = reader.required<std::int32_t>("processId");
    return client;
}

nlohmann::json JSONCoding<LocalControlRequest>::encode(const LocalControlRequest& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("protocolVersion", value.protocolVersion)
        .write("requestId", value.requestId)
        .write("client", value.client)
        .write("operation", value.operation)
        .write("arguments", JSONValue(value.arguments))
        .take();
}

LocalControlRequest JSONCoding<LocalControlRequest>::decode(const nlohmann::json& json, DateForm form) {
    JSONObjectReader reader(json, form, "LocalControlRequest");
    LocalControlRequest request;
    request.protocolVersion = reader.required<std::int64_t>("protocolVersion");
    request.requestId = reader.required<UUID>("requestId");
    request.client = reader.required<LocalClientInput>("client");
    request.operation = reader.required<ToolName>("operation");
    auto arguments = reader.required<JSONValue>("arguments");
    if (!arguments.isObject()) {
        throw JSONDecodingError("LocalControlRequest.arguments: expected an object");
    }
    request.arguments = std::move(*arguments.objectValue());
    return request;
}

nlohmann::json JSONCoding<LocalControlResponse>::encode(const LocalControlResponse& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("requestId", value.requestId)
        .write("ok", value.ok)
        .write("data", value.data)
        .write("warnings", value.warnings)
        .write("error", value.error)
        .take();
}

LocalControlResponse JSONCoding<LocalControlResponse>::decode(const nlohmann::json& json, DateForm form) {
    JSONObjectReader reader(json, form, "LocalControlResponse");
    LocalControlResponse response;
    response.requestId = reader.required<UUID>("requestId");
    response.ok = reader.required<bool>("ok");
    response.data = reader.optional<JSONValue>("data");
    response.warnings = reader.required<std::vector<StructuredError>>("warnings");
    response.error = reader.optional<StructuredError>("error");
    return response;
}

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

} // namespace corvane
