// Feeds arbitrary text, line by line, to the relay's MCP message handler with the relay's own tool
// handlers behind it. No application listens, so every forwarded call ends at the relay's own failure.

#include "local_control/local_control_client.hpp"
#include "mcp_server/corvane_server.hpp"
#include "mcp_server/mcp_message_handler.hpp"
#include "mcp_server/tool_registry.hpp"
#include "support/mcp_line_answer.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using namespace corvane;

struct Relay {
    LocalControlClient client{"/nonexistent/corvane-fuzz/control-v1.sock"};
    CorvaneServer corvane{client};
    MCPMessageHandler handler{{CorvaneServer::serverName, CorvaneServer::serverVersion}};

    Relay() {
        handler.setListToolsHandler([] { return ToolRegistry::tools(); });
        handler.setCallToolHandler([this](const CallToolRequest& call) { return corvane.callTool(call); });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Relay relay;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (auto answer = testing::answerLine(relay.handler, line)) {
            if (answer->find('\n') != std::string::npos) {
                std::fprintf(stderr, "an answer does not fit on one line\n");
                std::abort();
            }
        }
    }
    return 0;
}
