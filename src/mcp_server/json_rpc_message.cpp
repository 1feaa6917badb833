#include "mcp_server/json_rpc_message.hpp"

#include "bridge_models/json_coding.hpp"
#include "mcp_server/json_rpc_line.hpp"
#include "mcp_server/stdio_transport.hpp"
#include "platform/log.hpp"

namespace corvane {

namespace {

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

} // namespace

const char* jsonRPCStandardMessage(JSONRPCErrorCode code) {
    switch (code) {
    case JSONRPCErrorCode::parseError:
        return "Parse error";
    case JSONRPCErrorCode::invalidRequest:
        return "Invalid Request";
    case JSONRPCErrorCode::methodNotFound:
        return "Method not found";
    case JSONRPCErrorCode::invalidParams:
        return "Invalid params";
    case JSONRPCErrorCode::internalError:
        return "Internal error";
    }
    return "Internal error";
}

bool isValidJSONRPCId(const nlohmann::json& id) {
    return id.is_string() || id.is_number_integer();
}

std::string jsonRPCIdKey(const nlohmann::json& id) {
    return id.dump();
}

void writeJSONRPCIdAndVersion(JSONTextWriter& writer, const std::string& idText) {
    if (!idText.empty()) {
        writer.key("id");
        writer.written(idText);
    }
    writer.key("jsonrpc");
    writer.string("2.0");
}

std::string jsonRPCErrorAnswer(const std::string& idText, JSONRPCErrorCode code, const std::string& message) {
    std::string line;
    JSONTextWriter writer(line, DateForm::secondsSinceReferenceDate);
    writer.beginObject();
    writer.key("error");
    writer.json(nlohmann::json{{"code", static_cast<int>(code)}, {"message", message}});
    writeJSONRPCIdAndVersion(writer, idText);
    writer.endObject();
    return line;
}

void answerOutOfMemory(StdioTransport& transport, const std::string& idText) noexcept {
    try {
        transport.writeMessage(jsonRPCErrorAnswer(idText, JSONRPCErrorCode::internalError,
                                                  jsonRPCStandardMessage(JSONRPCErrorCode::internalError)));
    } catch (const std::exception&) {
        logging::relay().error("out of memory answering a request; it gets no answer");
    }
}

JSONRPCMessage JSONRPCMessage::read(std::string_view line) {
    if (isBlank(line)) {
        return {};
    }
    auto refused = [](JSONRPCErrorCode code, std::string idText = {}) {
        return JSONRPCMessage{jsonRPCErrorAnswer(idText, code, jsonRPCStandardMessage(code))};
    };
    // One pass: the line is read once, its lone surrogates replaced and its id's text picked up as
    // the parser takes it in.
    std::optional<JSONRPCLine> parsed = JSONRPCLine::parse(line);
    if (!parsed) {
        return refused(JSONRPCErrorCode::parseError);
    }
    nlohmann::json& message = parsed->value;
    if (!message.is_object()) {
        return refused(JSONRPCErrorCode::invalidRequest); // batches included: MCP does not carry them
    }

    // The id goes back as the client wrote it: read back and written again, a lone surrogate
    // or a negative zero would come back as another id.
    std::string idText;
    if (auto found = message.find("id"); found != message.end() && isValidJSONRPCId(*found)) {
        idText = parsed->idText;
    }
    auto version = message.find("jsonrpc");
    if (version == message.end() || *version != "2.0") {
        return refused(JSONRPCErrorCode::invalidRequest, std::move(idText));
    }
    auto method = message.find("method");
    if (method == message.end()) {
        bool isResponse = !idText.empty() && (message.contains("result") != message.contains("error"));
        if (isResponse) {
            return {}; // this server sends no requests, so no answer is awaited
        }
        return refused(JSONRPCErrorCode::invalidRequest, std::move(idText));
    }
    if (!method->is_string()) {
        return refused(JSONRPCErrorCode::invalidRequest, std::move(idText));
    }
    if (!message.contains("id")) {
        return {std::nullopt, std::nullopt, std::move(message)}; // a notification is never answered
    }
    if (idText.empty()) {
        return refused(JSONRPCErrorCode::invalidRequest);
    }
    return {std::nullopt, JSONRPCRequest{std::move(message), std::move(idText)}};
}

} // namespace corvane
