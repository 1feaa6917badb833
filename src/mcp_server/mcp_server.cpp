#include "mcp_server/mcp_server.hpp"

#include "bridge_models/json_coding.hpp"
#include "bridge_models/json_scanner.hpp"
#include "platform/log.hpp"

#include <algorithm>
#include <new>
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

/// Writes an answer's "id" as the client wrote it (none when `idText` is empty) and its "jsonrpc": in
/// the order of sorted keys, after "error" and before "result".
void writeIdAndVersion(JSONTextWriter& writer, const std::string& idText) {
    if (!idText.empty()) {
        writer.key("id");
        writer.written(idText);
    }
    writer.key("jsonrpc");
    writer.string("2.0");
}

nlohmann::json errorObject(JSONRPCErrorCode code, const std::string& message) {
    return {{"code", static_cast<int>(code)}, {"message", message}};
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

/// Whether a key written with escapes is "id"; one that holds a lone surrogate is not.
bool isIdKey(std::string_view key) {
    try {
        return JSONScanner::unescapedKey(key) == "id";
    } catch (const JSONDecodingError&) {
        return false;
    }
}

/// The text of the "id" member of the object that `line`, already read as JSON, holds: the last one,
/// as the reader keeps the last of repeated keys.
std::string_view idMemberText(std::string_view line) {
    std::string_view found;
    JSONScanner(line, maximumJSONNestingDepth)
        .members([&](std::string_view key, const ScannedJSONValue& value) {
            if (key == "id" || (key.find('\\') != std::string_view::npos && isIdKey(key))) {
                found = value.in(line);
            }
        });
    return found;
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
    std::unique_lock lock(lock_);
    stopping_ = true;
    callQueued_.notify_all();
    callsChanged_.wait(lock, [this] { return workers_ == 0; });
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
    return jsonText(message);
}

void MCPServer::serve(StdioTransport& transport, std::chrono::milliseconds answerLimit) {
    transport.connect();
    while (auto line = transport.readMessage()) {
        receive(transport, std::move(*line));
    }
    finishCalls(answerLimit);
}

void MCPServer::receive(StdioTransport& transport, StdioTransport::Line line) {
    using Fault = StdioTransport::Line::Fault;
    std::string idText;
    try {
        if (line.fault == Fault::tooLong) {
            logging::relay().debug("a line of input longer than a request can be is refused unread");
            transport.writeMessage(errorAnswer({}, JSONRPCErrorCode::invalidRequest,
                                               standardMessage(JSONRPCErrorCode::invalidRequest)));
            return;
        }
        if (line.fault == Fault::outOfMemory) {
            throw std::bad_alloc();
        }
        Incoming incoming = classify(line.text);
        const std::size_t lineLength = line.text.size();
        std::string().swap(line.text); // the parsed message is what is kept
        if (incoming.immediateAnswer) {
            transport.writeMessage(*incoming.immediateAnswer);
        } else if (incoming.request) {
            idText = incoming.request->idText;
            if (callToolHandler_ && incoming.request->message.at("method") == "tools/call") {
                queueCall(transport, std::move(*incoming.request), lineLength);
            } else {
                // Answered at once: none of the others waits on anything.
                transport.writeMessage(handleRequest(*incoming.request, nullptr));
            }
        } else if (incoming.notification) {
            receiveNotification(*incoming.notification);
        }
    } catch (const std::bad_alloc&) {
        logging::relay().error("out of memory taking a request; it is answered as an internal error");
        answerOutOfMemory(transport, idText);
    }
}

void MCPServer::answerOutOfMemory(StdioTransport& transport, const std::string& idText) noexcept {
    try {
        transport.writeMessage(errorAnswer(idText, JSONRPCErrorCode::internalError,
                                           standardMessage(JSONRPCErrorCode::internalError)));
    } catch (const std::exception&) {
        logging::relay().error("out of memory answering a request; it gets no answer");
    }
}

void MCPServer::queueCall(StdioTransport& transport, Request request, std::size_t lineLength) {
    auto call = std::make_shared<Call>();
    call->key = idKey(request.message.at("id"));
    call->request = std::move(request);
    call->lineLength = lineLength;
    bool startsWorker = false;
    {
        std::unique_lock lock(lock_);
        // Reading waits for room; a call alone in the queue always has room, whatever its length.
        callTaken_.wait(lock, [this, lineLength] {
            return workers_ == 0 || queue_.empty() ||
                   (queue_.size() < maximumQueuedCalls && queuedBytes_ + lineLength <= maximumQueuedRequestBytes);
        });
        auto entry = calls_.emplace(call->key, call);
        try {
            queue_.push_back(call);
        } catch (...) {
            calls_.erase(entry);
            throw;
        }
        queuedBytes_ += lineLength;
        startsWorker = queue_.size() > std::size_t(idleWorkers_) && workers_ < workerCount;
        if (startsWorker) {
            ++workers_;
        }
    }
    callQueued_.notify_one();
    if (startsWorker && !startWorker(transport)) {
        carryOutWithoutWorkers(transport);
    }
}

bool MCPServer::startWorker(StdioTransport& transport) {
    try {
        startThread_([this, &transport] { work(transport); });
        return true;
    } catch (const std::exception& error) {
        logging::relay().warn("no thread for a worker, calls wait for a busy one: {}", error.what());
        std::lock_guard lock(lock_);
        --workers_;
        callsChanged_.notify_all();
        return false;
    }
}

void MCPServer::work(StdioTransport& transport) {
    std::unique_lock lock(lock_);
    while (true) {
        ++idleWorkers_;
        callQueued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idleWorkers_;
        if (queue_.empty()) {
            --workers_;
            callsChanged_.notify_all();
            return;
        }
        std::shared_ptr<Call> call = takeQueuedCall();
        lock.unlock();
        carryOut(transport, call);
        lock.lock();
    }
}

std::shared_ptr<MCPServer::Call> MCPServer::takeQueuedCall() {
    std::shared_ptr<Call> call = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= call->lineLength;
    callTaken_.notify_one();
    return call;
}

void MCPServer::carryOutWithoutWorkers(StdioTransport& transport) {
    // Without a thread to be had, calls are answered on the reader's thread rather than not at all.
    std::unique_lock lock(lock_);
    while (workers_ == 0 && !queue_.empty()) {
        std::shared_ptr<Call> call = takeQueuedCall();
        lock.unlock();
        carryOut(transport, call);
        lock.lock();
    }
}

void MCPServer::carryOut(StdioTransport& transport, const std::shared_ptr<Call>& call) {
    auto cancelledByClient = [this, &call] {
        std::lock_guard lock(lock_);
        return call->cancelledByClient;
    };
    try {
        if (!cancelledByClient()) {
            std::string answer = handleRequest(call->request, call->cancellation);
            // The client has given up on a cancelled call and must not see an answer for it. A
            // cancellation that crosses the answer on its way is too late, which the client expects.
            if (!cancelledByClient()) {
                transport.writeMessage(answer);
            }
        }
    } catch (const std::bad_alloc&) {
        // Not even the error answer could be made.
        logging::relay().error("out of memory carrying out a call; it is answered as an internal error");
        if (!cancelledByClient()) {
            answerOutOfMemory(transport, call->request.idText);
        }
    }
    forget(call);
}

void MCPServer::forget(const std::shared_ptr<Call>& call) {
    std::lock_guard lock(lock_);
    auto [first, last] = calls_.equal_range(call->key);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == call) {
            calls_.erase(entry);
            break;
        }
    }
    callsChanged_.notify_all();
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
    std::lock_guard lock(lock_);
    auto [first, last] = calls_.equal_range(idKey(*requestId));
    for (auto entry = first; entry != last; ++entry) {
        entry->second->cancelledByClient = true;
        entry->second->cancellation->cancel();
    }
}

void MCPServer::finishCalls(std::chrono::milliseconds answerLimit) {
    // One deadline for every call left: queued behind an application that does not answer, each
    // waiting its own limit in turn would keep the client waiting for all of them together.
    const auto deadline = std::chrono::steady_clock::now() + answerLimit;
    std::unique_lock lock(lock_);
    if (callsChanged_.wait_until(lock, deadline, [this] { return calls_.empty(); })) {
        return;
    }
    // A call not sent yet is answered without being sent; one on its exchange stops waiting. The calls
    // that wait for nothing that cancelling wakes go first: letting the one on its exchange go frees the
    // connection, and a call behind it that is not cancelled by then would go out on a new one.
    for (const bool waitingOnAnExchange : {false, true}) {
        for (const auto& [key, call] : calls_) {
            if (call->cancellation->waitingSince().has_value() == waitingOnAnExchange) {
                call->cancellation->cancel();
            }
        }
    }
    callsChanged_.wait(lock, [this] { return calls_.empty(); });
}

std::optional<std::string> MCPServer::answer(std::string_view line) {
    Incoming incoming = classify(line);
    if (incoming.immediateAnswer) {
        return std::move(incoming.immediateAnswer);
    }
    if (incoming.request) {
        return handleRequest(*incoming.request, nullptr);
    }
    return std::nullopt;
}

std::string MCPServer::errorAnswer(const std::string& idText, JSONRPCErrorCode code,
                                   const std::string& message) {
    std::string line;
    JSONTextWriter writer(line, DateForm::secondsSinceReferenceDate);
    writer.beginObject();
    writer.key("error");
    writer.json(errorObject(code, message));
    writeIdAndVersion(writer, idText);
    writer.endObject();
    return line;
}

MCPServer::Incoming MCPServer::classify(std::string_view line) const {
    if (isBlank(line)) {
        return {};
    }
    auto refused = [](JSONRPCErrorCode code, std::string idText = {}) {
        return Incoming{errorAnswer(idText, code, standardMessage(code))};
    };
    try {
        (void)JSONScanner(line, maximumJSONNestingDepth).value(); // JSON, and not too deep to parse
    } catch (const JSONDecodingError&) {
        return refused(JSONRPCErrorCode::parseError);
    }
    auto repaired = withLoneSurrogatesReplaced(line);
    nlohmann::json message =
        nlohmann::json::parse(repaired ? std::string_view(*repaired) : line, nullptr, false);
    if (message.is_discarded()) {
        return refused(JSONRPCErrorCode::parseError);
    }
    if (!message.is_object()) {
        return refused(JSONRPCErrorCode::invalidRequest); // batches included: MCP does not carry them
    }

    // The id goes back as the client wrote it: read back and written again, a lone surrogate
    // or a negative zero would come back as another id.
    std::string idText;
    if (auto found = message.find("id"); found != message.end() && isValidId(*found)) {
        idText = idMemberText(line);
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
    return {std::nullopt, Request{std::move(message), std::move(idText)}};
}

std::string MCPServer::handleRequest(const Request& request,
                                     const std::shared_ptr<RequestCancellation>& cancellation) {
    static const nlohmann::json noParams = nlohmann::json::object();
    const nlohmann::json* params = &noParams;
    if (auto found = request.message.find("params"); found != request.message.end() && !found->is_null()) {
        if (!found->is_object()) {
            return errorAnswer(request.idText, JSONRPCErrorCode::invalidParams,
                               standardMessage(JSONRPCErrorCode::invalidParams));
        }
        params = &*found;
    }
    try {
        const auto result = dispatch(request.message.at("method"), *params, cancellation);
        std::string line;
        JSONTextWriter writer(line, DateForm::secondsSinceReferenceDate);
        writer.beginObject();
        writeIdAndVersion(writer, request.idText);
        writer.key("result");
        if (const auto* call = std::get_if<CallToolResult>(&result)) {
            line.reserve(line.size() + call->writtenSizeEstimate() + 2);
            call->writeText(writer);
        } else {
            writer.json(std::get<nlohmann::json>(result));
        }
        writer.endObject();
        return line;
    } catch (const JSONRPCError& error) {
        return errorAnswer(request.idText, error.code, error.what());
    } catch (const std::exception& error) {
        return errorAnswer(request.idText, JSONRPCErrorCode::internalError, error.what());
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
