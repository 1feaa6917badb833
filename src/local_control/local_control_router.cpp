/*
 * Answers one local-control request. route checks the protocol version, cuts the caller down to
 * its name and version, times dispatch and logs only the name, id and outcome. dispatch picks the
 * coordinator call from the request's operation, and it decodes that tool's input from the
 * arguments first. responseFrom turns each ToolResult into a response whose payload is already
 * written as JSON text. An exception thrown while decoding or inside the coordinator becomes a
 * failure response through StructuredErrorMapper, so dispatch's failures come back as answers and
 * not as throws.
 */
#include "local_control/local_control_router.hpp"

#include "bridge_core/structured_error_mapper.hpp"
#include "bridge_models/call_bound.hpp"
#include "bridge_models/caught_failure.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/json_value.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/tool_result.hpp"
#include "bridge_models/uuid.hpp"
#include "local_control/local_control_messages.hpp"
#include "platform/log.hpp"

#include <chrono>
#include <exception>
#include <string>

namespace corvane {

namespace {

constexpr const char* correctArgumentsSuggestion = "Correct the request arguments and try again.";

// The operation's raw value. It names the tool in error responses and in log lines.
std::string toolName(const LocalControlRequest& request) {
    return std::string(rawValue(request.operation));
}

// The request's id is copied into the answer, because the relay rejects an answer whose id does
// not match its request.
LocalControlResponse failureResponse(const LocalControlRequest& request, StructuredError error) {
    LocalControlResponse response;
    response.requestId = request.requestId;
    response.ok = false;
    response.error = std::move(error);
    return response;
}

LocalControlResponse mappedFailure(const LocalControlRequest& request, const std::exception_ptr& failure) {
    // Arguments that do not decode are the caller's to read in the answer; a fault of the program is
    // logged.
    if (StructuredErrorMapper::isInternalFault(failure))
        logging::control().error("{} {} failed: {}", toolName(request), request.requestId.uuidString(),
                                 describeFailure(failure));
    // The mapper builds the error from the exception, with the tool's name and no session.
    return failureResponse(request, StructuredErrorMapper::map(failure, toolName(request), std::nullopt));
}

/// The tool's input read from the request's arguments, the JSON object parsed from the frame.
template <class Input> Input decodeInput(const LocalControlRequest& request) {
    // Throws when the arguments do not fit Input. The call lambda in dispatch catches that and
    // answers with a failure.
    return decodeJSON<Input>(request.arguments, DateForm::secondsSinceReferenceDate);
}

/// The result as a response: its payload is written as JSON text with dates as seconds since
/// 2001-01-01. Writing fails only when memory runs out, which `route` answers.
template <class Payload> LocalControlResponse responseFrom(const ToolResult<Payload>& result) {
    LocalControlResponse response;
    if (result.data) {
        // The payload is written to text once here, so the response's writer can take it as it
        // stands.
        response.data =
            WrittenJSON::fromWrittenText(encodeJSONText(*result.data, DateForm::secondsSinceReferenceDate));
    }
    // The id comes from the result, not from the request.
    response.requestId = result.requestId;
    response.ok = result.ok;
    response.warnings = result.warnings;
    response.error = result.error;
    return response;
}

} // namespace

LocalControlRouter::LocalControlRouter(BridgeCoordinator& coordinator) : coordinator_(coordinator) {}

LocalControlResponse LocalControlRouter::route(const LocalControlRequest& request, const CallBound& call) {
    // Checked before anything else, so a request of another version reaches neither the
    // coordinator nor the history. It is answered as invalidArgument, with a suggestion to correct
    // the arguments.
    if (request.protocolVersion != LocalControlRequest::currentProtocolVersion) {
        return failureResponse(request, StructuredError(ErrorCode::invalidArgument,
                                                        "Unsupported local control protocol version.",
                                                        toolName(request), std::nullopt, false,
                                                        correctArgumentsSuggestion));
    }
    // The caller's process id stays here: neither the coordinator nor the history sees it.
    ClientIdentitySummary client(request.client.name, request.client.version);
    // A steady clock, so a change to the wall clock does not distort the time logged.
    const auto started = std::chrono::steady_clock::now();
    LocalControlResponse response;
    try {
        response = dispatch(request, client, call);
    } catch (...) {
        // Any exception from dispatch, including one from the coordinator or from writing a
        // payload, becomes a failure response for this request.
        response = mappedFailure(request, std::current_exception());
    }
    // Name, id and time only: arguments and results may hold what the privacy settings keep out.
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    // Logs the time in milliseconds with three decimals, for example 1.234, and whether the
    // response is ok.
    logging::control().debug("{} {} answered in {:.3f} ms ({})", toolName(request),
                             request.requestId.uuidString(), took.count(), response.ok ? "ok" : "failed");
    return response;
}

LocalControlResponse LocalControlRouter::dispatch(const LocalControlRequest& request,
                                                  const ClientIdentitySummary& client,
                                                  const CallBound& bound) {
    const UUID& id = request.requestId;
    // Each input is decoded before the coordinator is called, so that arguments that cannot be
    // decoded are answered here and make no record.
    auto call = [&](auto decode, auto operation) -> LocalControlResponse {
        // Held in an optional, so that only the decode sits inside the try and a failed decode can
        // return before the coordinator is called.
        std::optional<decltype(decode())> input;
        try {
            input.emplace(decode());
        } catch (...) {
            return mappedFailure(request, std::current_exception());
        }
        // The coordinator call is outside the try above. Its exceptions go up to route's
        // catch-all, which maps them in the same way.
        return responseFrom(operation(*input));
    };
    switch (request.operation) {
    case ToolName::status:
        // status takes no input, so there is nothing to decode and the coordinator is called
        // directly. getActiveSession below works the same way.
        return responseFrom(coordinator_.status(id, client));
    case ToolName::getActiveSession:
        return responseFrom(coordinator_.activeSession(bound, id, client));
    case ToolName::listSessions:
        return call([&] { return decodeInput<ListSessionsInput>(request); },
                    [&](const auto& input) { return coordinator_.listSessions(bound, id, client, input); });
    case ToolName::createSession:
        return call([&] { return decodeInput<CreateSessionInput>(request); },
                    [&](const auto& input) { return coordinator_.createSession(bound, id, client, input); });
    case ToolName::sendCommand:
        return call([&] { return decodeInput<SendCommandInput>(request); },
                    [&](const auto& input) { return coordinator_.sendCommand(bound, id, client, input); });
    case ToolName::sendKey:
        return call([&] { return decodeInput<SendKeyInput>(request); },
                    [&](const auto& input) { return coordinator_.sendKey(bound, id, client, input); });
    case ToolName::readOutput:
        return call([&] { return decodeInput<ReadOutputInput>(request); },
                    [&](const auto& input) { return coordinator_.readOutput(bound, id, client, input); });
    case ToolName::captureScreen:
        // captureScreen and focusSession both read a SessionTargetInput.
        return call([&] { return decodeInput<SessionTargetInput>(request); },
                    [&](const auto& input) { return coordinator_.captureScreen(bound, id, client, input); });
    case ToolName::focusSession:
        return call([&] { return decodeInput<SessionTargetInput>(request); },
                    [&](const auto& input) { return coordinator_.focusSession(bound, id, client, input); });
    }
    // Reached only when the operation is a value that no case above names.
    return failureResponse(
        request, StructuredErrorMapper::invalidArgument("Unknown tool.", toolName(request), std::nullopt));
}

} // namespace corvane
