#include "mcp_server/corvane_server.hpp"

#include "bridge_models/caught_failure.hpp"
#include "bridge_models/tool_name.hpp"
#include "mcp_server/tool_registry.hpp"
#include "platform/log.hpp"

#include <unistd.h>

namespace corvane {

namespace {

/// The relay's own failures, shaped like an answer from the application.
LocalControlResponse failure(UUID requestId, ErrorCode code, const char* message,
                             const char* recoverySuggestion, bool retryable, const std::string& operation) {
    LocalControlResponse response;
    response.requestId = requestId;
    response.ok = false;
    response.error = StructuredError(code, message, operation, std::nullopt, retryable, recoverySuggestion);
    return response;
}

LocalControlResponse unknownTool(const std::string& name) {
    return failure(UUID::random(), ErrorCode::invalidArgument, "Unknown Corvane tool.",
                   "Use one of the advertised tools.", false, name);
}

LocalControlResponse invalidArguments(const std::string& name) {
    return failure(UUID::random(), ErrorCode::invalidArgument, "Tool arguments are invalid.",
                   "Use the advertised input schema.", false, name);
}

LocalControlResponse unavailable(UUID requestId, const std::string& name) {
    return failure(requestId, ErrorCode::bridgeUnavailable, "Corvane app is unavailable.",
                   "Open Corvane.app and retry.", true, name);
}

/// The answer to a call whose request went out and whose answer never came: the work may have been
/// done, so a client that simply sends it again may do it twice.
LocalControlResponse unanswered(UUID requestId, const std::string& name) {
    return failure(requestId, ErrorCode::bridgeUnavailable, "Corvane app did not answer the request.",
                   mayHaveRunSuggestion, false, name);
}

CallToolResult result(const LocalControlResponse& response) {
    return CallToolResult{response.jsonText(), !response.ok};
}

CallToolResult result(WrittenLocalControlResponse response) {
    return CallToolResult{std::move(response.text), !response.ok};
}

/// Throws JSONDecodingError when the arguments are not an object.
nlohmann::json requestArguments(nlohmann::json arguments) {
    if (!arguments.is_object()) {
        throw JSONDecodingError("tool arguments must be an object, found " + jsonTypeDescription(arguments));
    }
    applyJSONValueNumberRules(arguments);
    return arguments;
}

} // namespace

CorvaneServer::CorvaneServer(LocalControlClient& localClient, int inputDescriptor, int outputDescriptor,
                             std::chrono::milliseconds answerLimit)
    : localClient_(localClient), transport_(inputDescriptor, outputDescriptor),
      server_({serverName, serverVersion}), answerLimit_(answerLimit) {}

void CorvaneServer::run() {
    server_.setListToolsHandler([] { return ToolRegistry::tools(); });
    server_.setCallToolHandler([this](const CallToolRequest& call) { return callTool(call); });
    server_.serve(transport_, answerLimit_);
}

CallToolResult CorvaneServer::callTool(const CallToolRequest& call) {
    auto tool = fromRawValue<ToolName>(call.name);
    if (!tool) {
        return result(unknownTool(call.name));
    }
    LocalControlRequest request;
    try {
        request.arguments = requestArguments(call.arguments.value_or(nlohmann::json::object()));
    } catch (const std::exception&) {
        return result(invalidArguments(call.name));
    }
    request.protocolVersion = LocalControlRequest::currentProtocolVersion;
    request.requestId = UUID::random();
    request.client = LocalClientInput{clientName, std::nullopt, static_cast<std::int32_t>(::getpid())};
    request.operation = *tool;
    try {
        return result(localClient_.send<WrittenLocalControlResponse>(request, call.cancellation.get()));
    } catch (const UnansweredRequestError& error) {
        // A call cancelled by the client lands here too, and its answer is never written; one given
        // up on after the input ended is answered with this failure.
        logging::relay().debug("{} {}: {}", call.name, request.requestId.uuidString(), error.what());
        return result(unanswered(request.requestId, call.name));
    } catch (const std::exception&) {
        logging::relay().debug("{} {} could not reach the application: {}", call.name,
                               request.requestId.uuidString(), describeCaughtFailure());
        return result(unavailable(request.requestId, call.name));
    }
}

} // namespace corvane
