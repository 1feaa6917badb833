#pragma once

#include "mcp_server/call_tool_result.hpp"
#include "mcp_server/json_rpc_message.hpp"
#include "mcp_server/tool_definition.hpp"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

/// Name and version the server reports in its "initialize" answer.
struct MCPServerInfo {
    std::string name;
    std::string version;
};

/// Answers MCP requests: "initialize" (negotiating the protocol revision) and "ping" itself,
/// "tools/list" and "tools/call" through the registered handlers; it offers the tools capability
/// only. Requests are answered without waiting for "initialize".
class MCPMessageHandler {
public:
    static constexpr std::string_view latestProtocolVersion = "2025-11-25";
    /// Revisions a client may ask for and get; any other request is answered with the latest.
    static const std::vector<std::string_view> supportedProtocolVersions;

    using ListToolsHandler = std::function<std::vector<ToolDefinition>()>;
    using CallToolHandler = std::function<CallToolResult(const CallToolRequest&)>;

    explicit MCPMessageHandler(MCPServerInfo info);

    void setListToolsHandler(ListToolsHandler handler);
    void setCallToolHandler(CallToolHandler handler);
    /// Whether "tools/call" is handed to a handler.
    bool handlesToolCalls() const { return static_cast<bool>(callToolHandler_); }

    /// The request's answer as one line, written by the one JSON text writer, the id as the client
    /// wrote it. Handlers run on the calling thread.
    std::string answer(const JSONRPCRequest& request,
                       const std::shared_ptr<RequestCancellation>& cancellation) const;

private:
    std::variant<nlohmann::json, CallToolResult>
    dispatch(const std::string& method, const nlohmann::json& params,
             const std::shared_ptr<RequestCancellation>& cancellation) const;
    nlohmann::json initializeResult(const nlohmann::json& params) const;

    MCPServerInfo info_;
    ListToolsHandler listToolsHandler_;
    CallToolHandler callToolHandler_;
};

} // namespace corvane
