/*
 * Answers a JSON-RPC request that has already been read: `answer` checks "params", `dispatch`
 * picks the method, and the result is written as one line with "id" and "jsonrpc" ahead of
 * "result". A tool call's result is written by its own text writer, and any other result is
 * written as JSON. A JSONRPCError thrown by dispatch or a handler keeps its code and message, and
 * any other exception becomes an internal error carrying its `what()`. For "initialize", the
 * answer echoes the client's protocol version when it is supported and otherwise gives the latest.
 */
#include "mcp_server/mcp_message_handler.hpp"

#include "bridge_models/json_coding.hpp"

#include <algorithm>
#include <utility>

namespace corvane {

// initializeResult only checks whether a version is in this list, so the order of the entries does
// not change any answer.
const std::vector<std::string_view> MCPMessageHandler::supportedProtocolVersions = {
    "2025-11-25",
    "2025-06-18",
    "2025-03-26",
    "2024-11-05",
};

MCPMessageHandler::MCPMessageHandler(MCPServerInfo info) : info_(std::move(info)) {}

void MCPMessageHandler::setListToolsHandler(ListToolsHandler handler) {
    listToolsHandler_ = std::move(handler);
}

void MCPMessageHandler::setCallToolHandler(CallToolHandler handler) {
    callToolHandler_ = std::move(handler);
}

std::string MCPMessageHandler::answer(const JSONRPCRequest& request,
                                      const std::shared_ptr<RequestCancellation>& cancellation) const {
    // It is static so that `params` can point at it; a missing "params" and a null "params" both
    // read as this empty object.
    static const nlohmann::json noParams = nlohmann::json::object();
    const nlohmann::json* params = &noParams;
    if (auto found = request.message.find("params"); found != request.message.end() && !found->is_null()) {
        // A "params" that is present but is not an object, such as an array, is refused before any
        // handler runs.
        if (!found->is_object()) {
            return jsonRPCErrorAnswer(request.idText, JSONRPCErrorCode::invalidParams,
                                      jsonRPCStandardMessage(JSONRPCErrorCode::invalidParams));
        }
        params = &*found;
    }
    try {
        // JSONRPCMessage::read has already made sure "method" is a string, so converting it to
        // std::string works here.
        const auto result = dispatch(request.message.at("method"), *params, cancellation);
        std::string line;
        JSONTextWriter writer(line, DateForm::secondsSinceReferenceDate);
        writer.beginObject();
        // The id and version go first to keep the keys sorted: "id", "jsonrpc", then "result".
        writeJSONRPCIdAndVersion(writer, request.idText);
        writer.key("result");
        if (const auto* call = std::get_if<CallToolResult>(&result)) {
            // Room for the tool's possibly long text is reserved up front, from its size estimate.
            line.reserve(line.size() + call->writtenSizeEstimate() + 2);
            call->writeText(writer);
        } else {
            writer.json(std::get<nlohmann::json>(result));
        }
        writer.endObject();
        return line;
    } catch (const JSONRPCError& error) {
        return jsonRPCErrorAnswer(request.idText, error.code, error.what());
    } catch (const std::exception& error) {
        // This also catches failures thrown by the registered handlers.
        return jsonRPCErrorAnswer(request.idText, JSONRPCErrorCode::internalError, error.what());
    }
}

std::variant<nlohmann::json, CallToolResult>
MCPMessageHandler::dispatch(const std::string& method, const nlohmann::json& params,
                            const std::shared_ptr<RequestCancellation>& cancellation) const {
    if (method == "initialize") {
        return initializeResult(params);
    }
    if (method == "ping") {
        return nlohmann::json::object();
    }
    // If no list handler is registered, "tools/list" falls through to "method not found".
    if (method == "tools/list" && listToolsHandler_) {
        nlohmann::json tools = nlohmann::json::array();
        for (const ToolDefinition& tool : listToolsHandler_()) {
            tools.push_back(tool.toJSON());
        }
        return nlohmann::json{{"tools", std::move(tools)}};
    }
    if (method == "tools/call" && callToolHandler_) {
        auto name = params.find("name");
        // A missing tool name or one that is not a string is invalid params, and the call handler
        // is never reached.
        if (name == params.end() || !name->is_string()) {
            throw JSONRPCError(JSONRPCErrorCode::invalidParams, "Invalid params: the tool name is missing");
        }
        CallToolRequest call{name->get<std::string>(), std::nullopt, cancellation};
        // A null "arguments" is treated as if it were absent, so the handler gets none.
        if (auto arguments = params.find("arguments"); arguments != params.end() && !arguments->is_null()) {
            call.arguments = *arguments;
        }
        return callToolHandler_(call);
    }
    throw JSONRPCError(JSONRPCErrorCode::methodNotFound,
                       jsonRPCStandardMessage(JSONRPCErrorCode::methodNotFound));
}

nlohmann::json MCPMessageHandler::initializeResult(const nlohmann::json& params) const {
    auto requested = params.find("protocolVersion");
    if (requested == params.end() || !requested->is_string()) {
        throw JSONRPCError(JSONRPCErrorCode::invalidParams,
                           "Invalid params: the protocol version is missing");
    }
    // For example, a request for "2025-03-26" is answered with "2025-03-26", but a request for a
    // version not in the list is answered with "2025-11-25".
    std::string version(latestProtocolVersion);
    const auto& asked = requested->get_ref<const std::string&>();
    if (std::find(supportedProtocolVersions.begin(), supportedProtocolVersions.end(), asked) !=
        supportedProtocolVersions.end()) {
        version = asked;
    }
    nlohmann::json capabilities = {{"tools", {{"listChanged", false}}}};
    return {
        {"protocolVersion", version},
        {"capabilities", capabilities},
        {"serverInfo", {{"name", info_.name}, {"version", info_.version}}},
    };
}

} // namespace corvane
