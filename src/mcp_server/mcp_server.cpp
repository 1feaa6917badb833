#include "mcp_server/mcp_server.hpp"

#include "bridge_models/json_coding.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace corvane {

namespace {

const char* standardMessage(JSONRPCErrorCode code) {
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

nlohmann::json errorMessage(const std::optional<nlohmann::json>& id, JSONRPCErrorCode code,
                            const std::string& message) {
    nlohmann::json answer = {
        {"jsonrpc", "2.0"},
        {"error", {{"code", static_cast<int>(code)}, {"message", message}}},
    };
    if (id) {
        answer["id"] = *id;
    }
    return answer;
}

bool isValidId(const nlohmann::json& id) {
    return id.is_string() || id.is_number_integer();
}

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

} // namespace

const std::vector<std::string_view> MCPServer::supportedProtocolVersions = {
    "2025-11-25",
    "2025-06-18",
    "2025-03-26",
    "2024-11-05",
};

MCPServer::MCPServer(MCPServerInfo info) : info_(std::move(info)) {}

MCPServer::~MCPServer() {
    std::unique_lock lock(workersLock_);
    workersChanged_.wait(lock, [this] { return workersRunning_ == 0; });
}

void MCPServer::setListToolsHandler(ListToolsHandler handler) {
    listToolsHandler_ = std::move(handler);
}

void MCPServer::setCallToolHandler(CallToolHandler handler) {
    callToolHandler_ = std::move(handler);
}

std::string MCPServer::serialize(const nlohmann::json& message) {
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

MCPServer::Ending MCPServer::serve(StdioTransport& transport, std::chrono::milliseconds drainLimit) {
    transport.connect();
    while (auto line = transport.readMessage()) {
        Incoming incoming = classify(*line);
        if (incoming.immediateAnswer) {
            transport.writeMessage(serialize(*incoming.immediateAnswer));
        } else if (incoming.request) {
            startWorker(transport, std::move(*incoming.request));
        }
    }
    std::unique_lock lock(workersLock_);
    bool done = workersChanged_.wait_for(lock, drainLimit, [this] { return workersRunning_ == 0; });
    return done ? Ending::answeredEverything : Ending::stoppedWaiting;
}

void MCPServer::startWorker(StdioTransport& transport, nlohmann::json request) {
    {
        std::unique_lock lock(workersLock_);
        workersChanged_.wait(lock, [this] { return workersRunning_ < maximumConcurrentRequests; });
        ++workersRunning_;
    }
    auto work = [this, &transport](nlohmann::json request) {
        transport.writeMessage(serialize(handleRequest(request)));
        std::lock_guard lock(workersLock_);
        --workersRunning_;
        workersChanged_.notify_all();
    };
    try {
        std::thread(work, std::move(request)).detach();
    } catch (const std::system_error&) {
        // No thread to be had: answer on the reader's thread rather than not at all.
        work(std::move(request));
    }
}

std::optional<nlohmann::json> MCPServer::answer(std::string_view line) {
    Incoming incoming = classify(line);
    if (incoming.immediateAnswer) {
        return incoming.immediateAnswer;
    }
    if (incoming.request) {
        return handleRequest(*incoming.request);
    }
    return std::nullopt;
}

MCPServer::Incoming MCPServer::classify(std::string_view line) const {
    if (isBlank(line)) {
        return {};
    }
    auto invalid = [](std::optional<nlohmann::json> id = std::nullopt) {
        return Incoming{errorMessage(id, JSONRPCErrorCode::invalidRequest,
                                     standardMessage(JSONRPCErrorCode::invalidRequest)),
                        std::nullopt};
    };
    if (jsonNestingDepth(line) > maximumNestingDepth) {
        return {errorMessage(std::nullopt, JSONRPCErrorCode::parseError,
                             standardMessage(JSONRPCErrorCode::parseError)),
                std::nullopt};
    }
    nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
    if (message.is_discarded()) {
        return {errorMessage(std::nullopt, JSONRPCErrorCode::parseError,
                             standardMessage(JSONRPCErrorCode::parseError)),
                std::nullopt};
    }
    if (!message.is_object()) {
        return invalid(); // batches included: MCP no longer carries them
    }

    std::optional<nlohmann::json> id;
    if (auto found = message.find("id"); found != message.end() && isValidId(*found)) {
        id = *found;
    }
    auto version = message.find("jsonrpc");
    if (version == message.end() || *version != "2.0") {
        return invalid(id);
    }
    auto method = message.find("method");
    if (method == message.end()) {
        bool isResponse = id && (message.contains("result") != message.contains("error"));
        if (isResponse) {
            return {}; // this server sends no requests, so no answer is awaited
        }
        return invalid(id);
    }
    if (!method->is_string()) {
        return invalid(id);
    }
    if (!message.contains("id")) {
        return {}; // a notification is never answered
    }
    if (!id) {
        return invalid();
    }
    return {std::nullopt, std::move(message)};
}

nlohmann::json MCPServer::handleRequest(const nlohmann::json& request) {
    const nlohmann::json& id = request.at("id");
    nlohmann::json params = nlohmann::json::object();
    if (auto found = request.find("params"); found != request.end() && !found->is_null()) {
        if (!found->is_object()) {
            return errorMessage(id, JSONRPCErrorCode::invalidParams,
                                standardMessage(JSONRPCErrorCode::invalidParams));
        }
        params = *found;
    }
    try {
        return {{"jsonrpc", "2.0"}, {"id", id}, {"result", dispatch(request.at("method"), params)}};
    } catch (const JSONRPCError& error) {
        return errorMessage(id, error.code, error.what());
    } catch (const std::exception& error) {
        return errorMessage(id, JSONRPCErrorCode::internalError, error.what());
    }
}

nlohmann::json MCPServer::dispatch(const std::string& method, const nlohmann::json& params) {
    if (method == "initialize") {
        return initializeResult(params);
    }
    if (method == "ping") {
        return nlohmann::json::object();
    }
    if (method == "tools/list" && listToolsHandler_) {
        nlohmann::json tools = nlohmann::json::array();
        for (const ToolDefinition& tool : listToolsHandler_()) {
            tools.push_back(tool.toJSON());
        }
        return {{"tools", std::move(tools)}};
    }
    if (method == "tools/call" && callToolHandler_) {
        auto name = params.find("name");
        if (name == params.end() || !name->is_string()) {
            throw JSONRPCError(JSONRPCErrorCode::invalidParams, "Invalid params: the tool name is missing");
        }
        CallToolRequest call{name->get<std::string>(), std::nullopt};
        if (auto arguments = params.find("arguments"); arguments != params.end() && !arguments->is_null()) {
            call.arguments = *arguments;
        }
        return callToolHandler_(call).toJSON();
    }
    throw JSONRPCError(JSONRPCErrorCode::methodNotFound, standardMessage(JSONRPCErrorCode::methodNotFound));
}

nlohmann::json MCPServer::initializeResult(const nlohmann::json& params) const {
    auto requested = params.find("protocolVersion");
    if (requested == params.end() || !requested->is_string()) {
        throw JSONRPCError(JSONRPCErrorCode::invalidParams,
                           "Invalid params: the protocol version is missing");
    }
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
