#pragma once

#include "mcp_server/call_tool_result.hpp"
#include "mcp_server/stdio_transport.hpp"
#include "mcp_server/tool_definition.hpp"

#include <chrono>
#include <condition_variable>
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
    /// Requests being worked on at once; the reader waits for a free place beyond this.
    static constexpr int maximumConcurrentRequests = 256;

    using ListToolsHandler = std::function<std::vector<ToolDefinition>()>;
    using CallToolHandler = std::function<CallToolResult(const CallToolRequest&)>;
    /// Runs `work` on a thread of its own; throws std::system_error when no thread can be had.
    using ThreadStarter = std::function<void(std::function<void()> work)>;

    explicit MCPServer(MCPServerInfo info);
    /// Waits for every request still being worked on.
    ~MCPServer();
    MCPServer(const MCPServer&) = delete;
    MCPServer& operator=(const MCPServer&) = delete;

    void setListToolsHandler(ListToolsHandler handler);
    void setCallToolHandler(CallToolHandler handler);
    /// Replaces the way threads are started (detached threads by default).
    void setThreadStarter(ThreadStarter starter);

    enum class Ending { answeredEverything, stoppedWaiting };

    /// Reads messages until the transport's input ends, each request handled on a thread of its own,
    /// then waits for the answers still being worked on, at most `drainLimit`. The messages are read on
    /// a thread of its own; the thread that reads a request handles it once a new thread reads on, so
    /// that a request does not wait for a thread to start. A request that the
    /// client cancels ("notifications/cancelled") while it is worked on gets no answer. The transport
    /// must outlive this server. Throws std::system_error when the transport cannot be connected.
    Ending serve(StdioTransport& transport, std::chrono::milliseconds drainLimit);

    /// The answer to one incoming line, or none (notifications, responses, blank lines). Handlers run
    /// on the calling thread. A lone UTF-16 surrogate escape in a string reads as U+FFFD.
    std::optional<nlohmann::json> answer(std::string_view line);

    /// A message as one line: compact, keys sorted, "/" left as it is, control characters escaped.
    static std::string serialize(const nlohmann::json& message);

private:
    struct Incoming {
        std::optional<nlohmann::json> immediateAnswer = {};
        std::optional<nlohmann::json> request = {};
        std::optional<nlohmann::json> notification = {};
    };

    /// A request's answer: a whole message, or a tool call's result still to be put in one.
    struct Reply {
        nlohmann::json message;
        std::optional<CallToolResult> callResult = std::nullopt;
        nlohmann::json id = nullptr;

        nlohmann::json toMessage() &&;
        /// The message as serialize() writes it.
        std::string toLine() &&;
    };

    Incoming classify(std::string_view line) const;
    Reply handleRequest(const nlohmann::json& request,
                        const std::shared_ptr<RequestCancellation>& cancellation);
    std::variant<nlohmann::json, CallToolResult>
    dispatch(const std::string& method, const nlohmann::json& params,
             const std::shared_ptr<RequestCancellation>& cancellation);
    nlohmann::json initializeResult(const nlohmann::json& params) const;
    /// Reads messages until the input ends (false), or until this thread has handed the reading on and
    /// handled a request (true).
    bool readMessages(StdioTransport& transport);
    /// Handles `request` on this thread once another thread reads on; true when one does. Without a
    /// thread to be had, handles it before it returns false, and this thread reads on.
    bool handleAndHandOver(StdioTransport& transport, nlohmann::json request);
    /// Starts a reader thread, which waits to be wanted; false when no thread can be had.
    bool startReader(StdioTransport& transport);
    /// A reader thread: reads whenever it is wanted, until the input has ended.
    void readWhenWanted(StdioTransport& transport);
    void receiveNotification(const nlohmann::json& notification);

    MCPServerInfo info_;
    ListToolsHandler listToolsHandler_;
    CallToolHandler callToolHandler_;
    ThreadStarter startThread_;

    std::mutex workersLock_;
    std::condition_variable workersChanged_;
    int workersRunning_ = 0;
    bool inputEnded_ = false; ///< a reader has seen the end of the input
    /// Reader threads, those of them waiting to read, and whether one is wanted to read on; a reader
    /// that hands the reading on wakes one that waits rather than starting a thread.
    static constexpr int keptWaitingReaders = 4;
    int readers_ = 0;
    int waitingReaders_ = 0;
    bool readerWanted_ = false;
    std::condition_variable readerWake_;
    /// The requests being worked on, by their id as compact JSON (so 7 and "7" stay apart).
    std::multimap<std::string, std::shared_ptr<RequestCancellation>> inFlight_;
};

} // namespace corvane
