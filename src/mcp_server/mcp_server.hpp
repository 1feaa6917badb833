#pragma once

#include "mcp_server/mcp_message_handler.hpp"
#include "mcp_server/stdio_transport.hpp"
#include "mcp_server/tool_call_queue.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// A minimal MCP server over JSON-RPC 2.0 on standard input and output: one thread reads the
/// messages, answers what is answered at once, and queues each tool call for the workers of a
/// `ToolCallQueue`; `MCPMessageHandler` writes every answer.
class MCPServer {
public:
    using ListToolsHandler = MCPMessageHandler::ListToolsHandler;
    using CallToolHandler = MCPMessageHandler::CallToolHandler;
    using ThreadStarter = ToolCallQueue::ThreadStarter;

    explicit MCPServer(MCPServerInfo info);

    void setListToolsHandler(ListToolsHandler handler);
    void setCallToolHandler(CallToolHandler handler);
    /// Replaces the way the workers' threads are started (detached threads by default).
    void setThreadStarter(ThreadStarter starter);

    /// Reads messages on the calling thread until the transport's input ends. "ping", "initialize",
    /// "tools/list" and "notifications/cancelled" are dealt with as they are read, and each tool call
    /// is queued for the workers, which are started as they are first needed and kept, and which
    /// begin the calls' exchanges in the order the calls were read. While the queue is full, reading
    /// waits. A call that the client cancels gets no answer; one still queued is never carried out.
    /// A line too long to be a request is answered as an invalid request, and a request that memory
    /// cannot hold as an internal error. Once the input has ended (also while reading waits), the
    /// calls read are carried out and answered until `answerLimit` has passed since then; then every
    /// call left is cancelled and answered with what its handler returns, calls read after that too.
    /// Returns when no call is left, or when the answers left have had `ToolCallQueue::lastAnswersGrace`
    /// more to be written: answers nobody reads are dropped. The transport must outlive this server.
    /// Throws PlatformError when the transport cannot be connected, and nothing else.
    void serve(StdioTransport& transport, std::chrono::milliseconds answerLimit);

private:
    /// Deals with one line of input: answers it, queues it, or takes note of it. False when nothing
    /// more is to be read.
    bool receive(StdioTransport& transport, StdioTransport::Line line);
    void receiveNotification(const nlohmann::json& notification);

    MCPMessageHandler handler_;
    /// Declared last: going away, it waits for the calls still being carried out, which use the
    /// handler.
    ToolCallQueue calls_;
};

} // namespace corvane
