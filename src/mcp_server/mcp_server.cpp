#include "mcp_server/mcp_server.hpp"

#include "bridge_models/json_coding.hpp"
#include "platform/log.hpp"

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

/// The UTF-16 code unit of the four hex digits at `at`, if they are four hex digits.
std::optional<unsigned> codeUnitAt(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) {
        return std::nullopt;
    }
    unsigned unit = 0;
    for (std::size_t index = at; index < at + 4; ++index) {
        char digit = text[index];
        unit <<= 4;
        if (digit >= '0' && digit <= '9') {
            unit |= unsigned(digit - '0');
        } else if (digit >= 'a' && digit <= 'f') {
            unit |= unsigned(digit - 'a' + 10);
        } else if (digit >= 'A' && digit <= 'F') {
            unit |= unsigned(digit - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return unit;
}

bool isHighSurrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

/// The JSON text with every "\uXXXX" escape of a lone surrogate inside a string replaced by
/// "\ufffd", as JavaScript's own reader takes them; no value when there is none. Clients written in
/// JavaScript produce such escapes from ordinary strings cut in the middle of a character.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text) {
    if (text.find("\\u") == std::string_view::npos) {
        return std::nullopt;
    }
    std::string repaired;
    std::size_t copiedUpTo = 0;
    bool inString = false;
    std::size_t index = 0;
    while (index < text.size()) {
        char c = text[index];
        if (!inString || c != '\\') {
            if (c == '"') {
                inString = !inString;
            }
            ++index;
            continue;
        }
        auto unit =
            text.size() > index + 1 && text[index + 1] == 'u' ? codeUnitAt(text, index + 2) : std::nullopt;
        if (!unit) {
            index += 2; // any other escape: the escaped character cannot end the string
            continue;
        }
        if (isHighSurrogate(*unit) && text.substr(index + 6, 2) == "\\u") {
            auto next = codeUnitAt(text, index + 8);
            if (next && isLowSurrogate(*next)) {
                index += 12; // a proper pair
                continue;
            }
        }
        if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) {
            repaired.append(text.substr(copiedUpTo, index - copiedUpTo));
            repaired.append("\\ufffd");
            copiedUpTo = index + 6;
        }
        index += 6;
    }
    if (copiedUpTo == 0) {
        return std::nullopt;
    }
    repaired.append(text.substr(copiedUpTo));
    return repaired;
}

/// The id of a request as a key of the in-flight list: compact JSON, so 7 and "7" differ.
std::string idKey(const nlohmann::json& id) {
    return id.dump();
}

void startDetachedThread(std::function<void()> work) {
    std::thread(std::move(work)).detach();
}

} // namespace

const std::vector<std::string_view> MCPServer::supportedProtocolVersions = {
    "2025-11-25",
    "2025-06-18",
    "2025-03-26",
    "2024-11-05",
};

MCPServer::MCPServer(MCPServerInfo info) : info_(std::move(info)), startThread_(startDetachedThread) {}

MCPServer::~MCPServer() {
    std::unique_lock lock(workersLock_);
    workersChanged_.wait(lock, [this] { return workersRunning_ == 0 && readers_ == 0; });
}

void MCPServer::setListToolsHandler(ListToolsHandler handler) {
    listToolsHandler_ = std::move(handler);
}

void MCPServer::setCallToolHandler(CallToolHandler handler) {
    callToolHandler_ = std::move(handler);
}

void MCPServer::setThreadStarter(ThreadStarter starter) {
    startThread_ = std::move(starter);
}

std::string MCPServer::serialize(const nlohmann::json& message) {
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

MCPServer::Ending MCPServer::serve(StdioTransport& transport, std::chrono::milliseconds drainLimit) {
    transport.connect();
    {
        std::lock_guard lock(workersLock_);
        inputEnded_ = false;
    }
    // The messages are read on reader threads, and this one only waits for the end of the input and then
    // for the answers: a request it handled could keep it past the drain limit.
    if (startReader(transport)) {
        std::lock_guard lock(workersLock_);
        readerWanted_ = true;
        readerWake_.notify_one();
    } else {
        readMessages(transport);
    }
    std::unique_lock lock(workersLock_);
    workersChanged_.wait(lock, [this] { return inputEnded_; });
    bool done = workersChanged_.wait_for(lock, drainLimit, [this] { return workersRunning_ == 0; });
    return done ? Ending::answeredEverything : Ending::stoppedWaiting;
}

bool MCPServer::readMessages(StdioTransport& transport) {
    while (auto line = transport.readMessage()) {
        Incoming incoming = classify(*line);
        if (incoming.immediateAnswer) {
            transport.writeMessage(serialize(*incoming.immediateAnswer));
        } else if (incoming.request) {
            if (handleAndHandOver(transport, std::move(*incoming.request))) {
                return true;
            }
        } else if (incoming.notification) {
            receiveNotification(*incoming.notification);
        }
    }
    std::lock_guard lock(workersLock_);
    inputEnded_ = true;
    workersChanged_.notify_all();
    readerWake_.notify_all();
    return false;
}

bool MCPServer::startReader(StdioTransport& transport) {
    {
        std::lock_guard lock(workersLock_);
        ++readers_;
    }
    try {
        startThread_([this, &transport] { readWhenWanted(transport); });
        return true;
    } catch (const std::system_error& error) {
        logging::relay().warn("no thread to read messages on, reading stops while a request is answered: {}",
                              error.what());
        std::lock_guard lock(workersLock_);
        --readers_;
        workersChanged_.notify_all();
        return false;
    }
}

void MCPServer::readWhenWanted(StdioTransport& transport) {
    while (true) {
        {
            std::unique_lock lock(workersLock_);
            // After a burst of requests, the threads beyond a few waiting ones end.
            if (waitingReaders_ >= keptWaitingReaders) {
                --readers_;
                workersChanged_.notify_all();
                return;
            }
            ++waitingReaders_;
            readerWake_.wait(lock, [this] { return readerWanted_ || inputEnded_; });
            --waitingReaders_;
            if (!readerWanted_) {
                --readers_;
                workersChanged_.notify_all();
                return;
            }
            readerWanted_ = false;
        }
        if (!readMessages(transport)) {
            std::lock_guard lock(workersLock_);
            --readers_;
            workersChanged_.notify_all();
            return;
        }
    }
}

bool MCPServer::handleAndHandOver(StdioTransport& transport, nlohmann::json request) {
    auto cancellation = std::make_shared<RequestCancellation>();
    const std::string key = idKey(request.at("id"));
    bool readerWaits = false;
    {
        std::unique_lock lock(workersLock_);
        workersChanged_.wait(lock, [this] { return workersRunning_ < maximumConcurrentRequests; });
        ++workersRunning_;
        inFlight_.emplace(key, cancellation);
        readerWaits = waitingReaders_ > 0;
    }
    // Another reader takes the messages that follow, in their order, while this thread handles the
    // request: one that waits is woken, or else one is started. Exactly one reader is wanted at a time.
    const bool handedOver = readerWaits || startReader(transport);
    if (handedOver) {
        std::lock_guard lock(workersLock_);
        readerWanted_ = true;
        readerWake_.notify_one();
    }
    // Without a thread to be had, the request is answered on the reader's thread rather than not at all.
    std::string answer = handleRequest(request, cancellation).toLine();
    // The client has given up on a cancelled request and must not see an answer for it. A cancellation
    // that crosses the answer on its way is too late, which the client expects.
    if (!cancellation->isCancelled()) {
        transport.writeMessage(answer);
    }
    std::lock_guard lock(workersLock_);
    auto [first, last] = inFlight_.equal_range(key);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == cancellation) {
            inFlight_.erase(entry);
            break;
        }
    }
    --workersRunning_;
    workersChanged_.notify_all();
    return handedOver;
}

void MCPServer::receiveNotification(const nlohmann::json& notification) {
    if (notification.at("method") != "notifications/cancelled") {
        return;
    }
    auto params = notification.find("params");
    if (params == notification.end() || !params->is_object()) {
        return;
    }
    auto requestId = params->find("requestId");
    if (requestId == params->end() || !isValidId(*requestId)) {
        return; // malformed: ignored, as notifications are never answered
    }
    std::lock_guard lock(workersLock_);
    auto [first, last] = inFlight_.equal_range(idKey(*requestId));
    for (auto entry = first; entry != last; ++entry) {
        entry->second->cancel();
    }
}

std::optional<nlohmann::json> MCPServer::answer(std::string_view line) {
    Incoming incoming = classify(line);
    if (incoming.immediateAnswer) {
        return incoming.immediateAnswer;
    }
    if (incoming.request) {
        return handleRequest(*incoming.request, nullptr).toMessage();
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
    if (jsonNestingDepth(line) > maximumJSONNestingDepth) {
        return {errorMessage(std::nullopt, JSONRPCErrorCode::parseError,
                             standardMessage(JSONRPCErrorCode::parseError)),
                std::nullopt};
    }
    auto repaired = withLoneSurrogatesReplaced(line);
    nlohmann::json message =
        nlohmann::json::parse(repaired ? std::string_view(*repaired) : line, nullptr, false);
    if (message.is_discarded()) {
        return {errorMessage(std::nullopt, JSONRPCErrorCode::parseError,
                             standardMessage(JSONRPCErrorCode::parseError)),
                std::nullopt};
    }
    if (!message.is_object()) {
        return invalid(); // batches included: MCP does not carry them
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
        return {std::nullopt, std::nullopt, std::move(message)}; // a notification is never answered
    }
    if (!id) {
        return invalid();
    }
    return {std::nullopt, std::move(message)};
}

nlohmann::json MCPServer::Reply::toMessage() && {
    if (!callResult) {
        return std::move(message);
    }
    return {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"result", std::move(*callResult).toJSON()}};
}

std::string MCPServer::Reply::toLine() && {
    if (!callResult) {
        return serialize(message);
    }
    // The keys in the order serialize() writes them: "id", "jsonrpc", "result".
    std::string line = R"({"id":)" + serialize(id) + R"(,"jsonrpc":"2.0","result":)";
    std::move(*callResult).appendJSONText(line);
    line.push_back('}');
    return line;
}

MCPServer::Reply MCPServer::handleRequest(const nlohmann::json& request,
                                          const std::shared_ptr<RequestCancellation>& cancellation) {
    static const nlohmann::json noParams = nlohmann::json::object();
    const nlohmann::json& id = request.at("id");
    const nlohmann::json* params = &noParams;
    if (auto found = request.find("params"); found != request.end() && !found->is_null()) {
        if (!found->is_object()) {
            return {errorMessage(id, JSONRPCErrorCode::invalidParams,
                                 standardMessage(JSONRPCErrorCode::invalidParams))};
        }
        params = &*found;
    }
    try {
        auto result = dispatch(request.at("method"), *params, cancellation);
        if (auto* call = std::get_if<CallToolResult>(&result)) {
            return {nullptr, std::move(*call), id};
        }
        return {{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(std::get<nlohmann::json>(result))}}};
    } catch (const JSONRPCError& error) {
        return {errorMessage(id, error.code, error.what())};
    } catch (const std::exception& error) {
        return {errorMessage(id, JSONRPCErrorCode::internalError, error.what())};
    }
}

std::variant<nlohmann::json, CallToolResult>
MCPServer::dispatch(const std::string& method, const nlohmann::json& params,
                    const std::shared_ptr<RequestCancellation>& cancellation) {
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
        return nlohmann::json{{"tools", std::move(tools)}};
    }
    if (method == "tools/call" && callToolHandler_) {
        auto name = params.find("name");
        if (name == params.end() || !name->is_string()) {
            throw JSONRPCError(JSONRPCErrorCode::invalidParams, "Invalid params: the tool name is missing");
        }
        CallToolRequest call{name->get<std::string>(), std::nullopt, cancellation};
        if (auto arguments = params.find("arguments"); arguments != params.end() && !arguments->is_null()) {
            call.arguments = *arguments;
        }
        return callToolHandler_(call);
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
