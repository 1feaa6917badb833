#pragma once

#include "mcp_server/call_tool_result.hpp"
#include "mcp_server/stdio_transport.hpp"
#include "mcp_server/tool_definition.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

/// The JSON-RPC error codes the server answers with.
enum class JSONRPCErrorCode : int {
    parseError = -32700,
    invalidRequest = -32600,
    methodNotFound = -32601,
    invalidParams = -32602,
    internalError = -32603,
};

/// Thrown by a handler to answer its request with a JSON-RPC error instead of a result.
class JSONRPCError : public std::runtime_error {
public:
    JSONRPCError(JSONRPCErrorCode code, const std::string& message)
        : std::runtime_error(message), code(code) {}
    JSONRPCErrorCode code;
};

/// Name and version the server reports in its "initialize" answer.
struct MCPServerInfo {
    std::string name;
    std::string version;
};

/// A minimal MCP server over JSON-RPC 2.0: it answers "initialize" (negotiating the protocol
/// revision) and "ping" itself, hands "tools/list" and "tools/call" to the registered handlers, and
/// offers the tools capability only. Requests are served without waiting for "initialize".
class MCPServer {
public:
    static constexpr std::string_view latestProtocolVersion = "2025-11-25";
    /// Revisions a client may ask for and get; any other request is answered with the latest.
    static const std::vector<std::string_view> supportedProtocolVersions;
    /// Workers that carry out tool calls, each one call at a time. Every call goes over one
    /// connection, one exchange at a time, so more workers would only wait there: one exchanges
    /// while the other writes its answer.
    static constexpr int workerCount = 2;
    /// Calls read and waiting for a worker, at most; with that many, or with their lines this long
    /// together, reading stops until a worker takes one. A call longer alone still waits its turn.
    static constexpr std::size_t maximumQueuedCalls = 256;
    static constexpr std::size_t maximumQueuedRequestBytes = 4 * 1024 * 1024;

    using ListToolsHandler = std::function<std::vector<ToolDefinition>()>;
    using CallToolHandler = std::function<CallToolResult(const CallToolRequest&)>;
    /// Runs `work` on a thread of its own; throws std::system_error when no thread can be had.
    using ThreadStarter = std::function<void(std::function<void()> work)>;

    explicit MCPServer(MCPServerInfo info);
    /// Waits for the calls still being carried out, then ends the workers.
    ~MCPServer();
    MCPServer(const MCPServer&) = delete;
    MCPServer& operator=(const MCPServer&) = delete;

    void setListToolsHandler(ListToolsHandler handler);
    void setCallToolHandler(CallToolHandler handler);
    /// Replaces the way the workers' threads are started (detached threads by default).
    void setThreadStarter(ThreadStarter starter);

    /// Reads messages on the calling thread until the transport's input ends. "ping", "initialize",
    /// "tools/list" and "notifications/cancelled" are dealt with as they are read, and each tool call
    /// is queued for the workers, which are started as they are first needed and kept. While the
    /// queue is full, reading waits. A call that the client cancels gets no answer; one still queued
    /// is never carried out. A line too long to be a request is answered as an invalid request, and
    /// a request that memory cannot hold as an internal error. Once the input has ended, the calls
    /// read are carried out and answered until `answerLimit` has passed since then; then every call
    /// left is cancelled and answered with what its handler returns. Returns when no call is left.
    /// The transport must outlive this server. Throws std::system_error when the transport cannot be
    /// connected, and nothing else.
    void serve(StdioTransport& transport, std::chrono::milliseconds answerLimit);

    /// The answer line to one incoming line, or none (notifications, responses, blank lines).
    /// Handlers run on the calling thread. A lone UTF-16 surrogate escape in a string reads as
    /// U+FFFD; the id is echoed as the client wrote it.
    std::optional<std::string> answer(std::string_view line);

    /// A message as one line: compact, keys sorted, "/" left as it is, control characters escaped.
    static std::string serialize(const nlohmann::json& message);

private:
    /// A request as read: its parsed form, and its id's JSON text as the client wrote it.
    struct Request {
        nlohmann::json message;
        std::string idText;
    };

    struct Incoming {
        std::optional<std::string> immediateAnswer = {};
        std::optional<Request> request = {};
        std::optional<nlohmann::json> notification = {};
    };

    /// A tool call read and not answered yet: queued, or being carried out by a worker.
    struct Call {
        Request request;
        std::size_t lineLength = 0; ///< counted against `maximumQueuedRequestBytes` while queued
        std::string key; ///< the id as a key of `calls_`
        std::shared_ptr<RequestCancellation> cancellation = std::make_shared<RequestCancellation>();
        bool cancelledByClient = false; ///< guarded by `lock_`
    };

    /// An error answer as one line, the id as the client wrote it (none when `idText` is empty).
    static std::string errorAnswer(const std::string& idText, JSONRPCErrorCode code,
                                   const std::string& message);
    Incoming classify(std::string_view line) const;
    /// The request's answer as one line, written as serialize() writes it, the id as the client wrote it.
    std::string handleRequest(const Request& request,
                              const std::shared_ptr<RequestCancellation>& cancellation);
    std::variant<nlohmann::json, CallToolResult>
    dispatch(const std::string& method, const nlohmann::json& params,
             const std::shared_ptr<RequestCancellation>& cancellation);
    nlohmann::json initializeResult(const nlohmann::json& params) const;
    /// Deals with one line of input: answers it, queues it, or takes note of it.
    void receive(StdioTransport& transport, StdioTransport::Line line);
    /// Queues a tool call once there is room, and starts a worker when none is free and the pool is
    /// not full.
    void queueCall(StdioTransport& transport, Request request, std::size_t lineLength);
    /// Answers with an internal error where memory ran out; logs it when even that cannot be done.
    static void answerOutOfMemory(StdioTransport& transport, const std::string& idText) noexcept;
    /// Starts a worker; false when no thread can be had.
    bool startWorker(StdioTransport& transport);
    /// A worker: carries out queued calls, one after another, until the server ends.
    void work(StdioTransport& transport);
    /// The call at the front of the queue, taken off it; `lock_` held.
    std::shared_ptr<Call> takeQueuedCall();
    /// Carries out queued calls on this thread while there is no worker to take them.
    void carryOutWithoutWorkers(StdioTransport& transport);
    /// Answers the call unless the client cancelled it, and forgets it.
    void carryOut(StdioTransport& transport, const std::shared_ptr<Call>& call);
    void forget(const std::shared_ptr<Call>& call);
    void receiveNotification(const nlohmann::json& notification);
    /// Once the input has ended: waits until no call is left, cancelling every call left once
    /// `answerLimit` has passed.
    void finishCalls(std::chrono::milliseconds answerLimit);

    MCPServerInfo info_;
    ListToolsHandler listToolsHandler_;
    CallToolHandler callToolHandler_;
    ThreadStarter startThread_;

    std::mutex lock_;
    std::condition_variable callQueued_;   ///< wakes a worker
    std::condition_variable callsChanged_; ///< a call was answered or dropped, or a worker ended
    std::condition_variable callTaken_;    ///< there may be room in the queue
    std::deque<std::shared_ptr<Call>> queue_;
    std::size_t queuedBytes_ = 0; ///< the lines of the calls in `queue_`, together
    /// Every call read and not yet answered or dropped, by its id as compact JSON (so 7 and "7" stay
    /// apart).
    std::multimap<std::string, std::shared_ptr<Call>> calls_;
    int workers_ = 0;
    int idleWorkers_ = 0;
    bool stopping_ = false;
};

} // namespace corvane
