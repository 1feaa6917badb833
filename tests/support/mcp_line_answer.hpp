#pragma once

#include "mcp_server/json_rpc_message.hpp"
#include "mcp_server/mcp_message_handler.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::testing {

/// The answer line that the relay's serving loop gives one line of input, made on the calling thread
/// by the parts that loop uses: the line read as JSON-RPC, then the message handler. None for
/// notifications, responses and blank lines.
inline std::optional<std::string> answerLine(const MCPMessageHandler& handler, std::string_view line) {
    JSONRPCMessage incoming = JSONRPCMessage::read(line);
    if (incoming.immediateAnswer) {
        return std::move(incoming.immediateAnswer);
    }
    if (incoming.request) {
        return handler.answer(*incoming.request, nullptr);
    }
    return std::nullopt;
}

} // namespace corvane::testing
