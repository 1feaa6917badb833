#pragma once

#include "local_control/local_control_client.hpp"
#include "local_control/local_control_messages.hpp"
#include "mcp_server/call_tool_result.hpp"
#include "mcp_server/mcp_server.hpp"
#include "mcp_server/stdio_transport.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

namespace corvane {

/// The relay's MCP server: advertises the tools and turns every tool call into one local-control
/// request to the application, and its response into the call result.
class CorvaneServer {
public:
    static constexpr const char* serverName = "corvane-relay-bridge";
    static constexpr const char* serverVersion = "1.0.3";
    static constexpr const char* clientName = "MCP stdio client";
    /// How long the calls still unanswered when standard input ends may take, together, counted from
    /// the end of the input. Then a call on its exchange stops waiting for its answer, and the calls
    /// not sent yet are answered "BRIDGE_UNAVAILABLE", retryable, without being sent. Longer than a
    /// terminal program may run, so that only an application that has stopped answering runs into it.
    static constexpr std::chrono::milliseconds answerLimitAfterInputEnd{15000};

    /// Performs no input or output. `answerLimit` replaces `answerLimitAfterInputEnd`.
    explicit CorvaneServer(LocalControlClient& localClient, int inputDescriptor = 0, int outputDescriptor = 1,
                           std::chrono::milliseconds answerLimit = answerLimitAfterInputEnd);

    /// Serves MCP until the input ends and every call read is answered (see MCPServer::serve).
    /// Throws PlatformError when the descriptors cannot be used.
    void run();

    /// The "tools/call" handler: one request to the application, or one of the relay's own failures.
    /// The call's arguments go as the parsed object itself, numbers read by
    /// applyJSONValueNumberRules. The call result is the response as JSON text with "/" escaped, the
    /// same response as structured content, and the error flag when it is not ok.
    CallToolResult callTool(const CallToolRequest& call);

private:
    LocalControlClient& localClient_;
    StdioTransport transport_;
    MCPServer server_;
    const std::chrono::milliseconds answerLimit_;
};

} // namespace corvane
