#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane {

class JSONTextWriter;
class StdioTransport;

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

/// A request as read: its parsed form, and its id's JSON text as the client wrote it.
struct JSONRPCRequest {
    nlohmann::json message;
    std::string idText;
};

/// One line of input read as JSON-RPC 2.0: an answer to give at once (the line is refused), a
/// request, a notification, or none of them (a blank line, a response).
struct JSONRPCMessage {
    std::optional<std::string> immediateAnswer = {};
    std::optional<JSONRPCRequest> request = {};
    std::optional<nlohmann::json> notification = {};

    /// Reads one line. A lone UTF-16 surrogate escape in a string reads as U+FFFD; the id is kept
    /// as the client wrote it.
    static JSONRPCMessage read(std::string_view line);
};

/// The message JSON-RPC gives for the code ("Invalid Request", ...).
const char* jsonRPCStandardMessage(JSONRPCErrorCode code);

/// Whether a request may carry this id: a string or an integer.
bool isValidJSONRPCId(const nlohmann::json& id);

/// The id as compact JSON, so that 7 and "7" stay apart.
std::string jsonRPCIdKey(const nlohmann::json& id);

/// Writes an answer's "id" as the client wrote it (none when `idText` is empty) and its "jsonrpc":
/// in the order of sorted keys, after "error" and before "result".
void writeJSONRPCIdAndVersion(JSONTextWriter& writer, const std::string& idText);

/// An error answer as one line, the id as the client wrote it (none when `idText` is empty).
std::string jsonRPCErrorAnswer(const std::string& idText, JSONRPCErrorCode code, const std::string& message);

/// Answers with an internal error where memory ran out; logs it when even that cannot be done.
void answerOutOfMemory(StdioTransport& transport, const std::string& idText) noexcept;

} // namespace corvane
