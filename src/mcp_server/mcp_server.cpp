/*
 * Reads the transport's lines and routes each one: refusals are written at once, tool calls go to
 * the call queue, other requests are answered inline, and "notifications/cancelled" is passed to
 * the queue. `serve` has to connect the transport and open the queue before reading, and it
 * finishes the queue after the loop however the loop ended. If memory runs out while a line is
 * being taken, the line is answered as an internal error, with its id when that was already known.
 */
#include "mcp_server/mcp_server.hpp"

#include "platform/log.hpp"

#include <new>
#include <utility>

namespace corvane {

MCPServer::MCPServer(MCPServerInfo info)
    : handler_(std::move(info)),
      calls_([this](const JSONRPCRequest& request, const std::shared_ptr<RequestCancellation>& cancellation) {
          return handler_.answer(request, cancellation);
      }) {}

void MCPServer::setListToolsHandler(ListToolsHandler handler) {
    handler_.setListToolsHandler(std::move(handler));
}

void MCPServer::setCallToolHandler(CallToolHandler handler) {
    handler_.setCallToolHandler(std::move(handler));
}

void MCPServer::setThreadStarter(ThreadStarter starter) {
    calls_.setThreadStarter(std::move(starter));
}

void MCPServer::serve(StdioTransport& transport, std::chrono::milliseconds answerLimit) {
    // The transport's limit is longer than the queue's by `lastAnswersGrace`.
    transport.connect(answerLimit + ToolCallQueue::lastAnswersGrace);
    calls_.open(transport, answerLimit);
    // The loop stops when the input ends or when the queue refuses a call after its limit has
    // passed.
    while (auto line = transport.readMessage()) {
        if (!receive(transport, std::move(*line))) {
            break;
        }
    }
    calls_.finish();
}

bool MCPServer::receive(StdioTransport& transport, StdioTransport::Line line) {
    using Fault = StdioTransport::Line::Fault;
    // It is declared outside the try so that the out-of-memory answer can carry the id once the
    // request has been read.
    std::string idText;
    try {
        // The line was never parsed, so its id is unknown and the refusal has no id; reading goes
        // on with the next line.
        if (line.fault == Fault::tooLong) {
            logging::relay().debug("a line of input longer than a request can be is refused unread");
            transport.writeMessage(
                jsonRPCErrorAnswer({}, JSONRPCErrorCode::invalidRequest,
                                   jsonRPCStandardMessage(JSONRPCErrorCode::invalidRequest)));
            return true;
        }
        if (line.fault == Fault::outOfMemory) {
            // It is rethrown so that this fault shares the one out-of-memory path below.
            throw std::bad_alloc();
        }
        JSONRPCMessage incoming = JSONRPCMessage::read(line.text);
        const std::size_t lineLength = line.text.size();
        // Swapping with an empty string frees the line's buffer; its length has already been kept
        // for the queue.
        std::string().swap(line.text); // the parsed message is what is kept
        if (incoming.immediateAnswer) {
            transport.writeMessage(*incoming.immediateAnswer);
        } else if (incoming.request) {
            idText = incoming.request->idText;
            if (handler_.handlesToolCalls() && incoming.request->message.at("method") == "tools/call") {
                // When add returns false, serve stops reading and finishes the queue.
                if (!calls_.add(std::move(*incoming.request), lineLength)) {
                    logging::relay().info("the relay stops reading: its input ended and its limit has passed");
                    return false;
                }
            } else {
                // Answered at once: none of the others waits on anything.
                transport.writeMessage(handler_.answer(*incoming.request, nullptr));
            }
        } else if (incoming.notification) {
            receiveNotification(*incoming.notification);
        }
    } catch (const std::bad_alloc&) {
        logging::relay().error("out of memory taking a request; it is answered as an internal error");
        answerOutOfMemory(transport, idText);
    }
    return true;
}

void MCPServer::receiveNotification(const nlohmann::json& notification) {
    // Any other notification, such as "notifications/initialized", is ignored; read made sure
    // "method" is present.
    if (notification.at("method") != "notifications/cancelled") {
        return;
    }
    auto params = notification.find("params");
    if (params == notification.end() || !params->is_object()) {
        return;
    }
    auto requestId = params->find("requestId");
    if (requestId == params->end() || !isValidJSONRPCId(*requestId)) {
        return; // malformed: ignored, as notifications are never answered
    }
    calls_.cancelByClient(*requestId);
}

} // namespace corvane
