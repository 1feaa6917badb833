#include "local_control/local_control_messages.hpp"

#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/record_fields.hpp"
#include "bridge_models/tool_result_json.hpp"
#include "local_control/local_control_codec.hpp"
#include "local_control/unix_socket_error.hpp"

namespace corvane {

namespace {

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

std::string exchangeFailureDescription(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const UnixSocketError& error) {
        return error.what();
    } catch (const LocalControlCodecError& error) {
        return std::string("bad frame: ") + error.what();
    } catch (const JSONDecodingError&) {
        return "the message could not be read";
    } catch (const nlohmann::json::exception&) {
        return "the message could not be read";
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unknown failure";
    }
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
