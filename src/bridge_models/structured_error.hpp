#pragma once

#include "bridge_models/error_code.hpp"
#include "bridge_models/json_coding_fwd.hpp"
#include "bridge_models/session_reference.hpp"

#include <exception>
#include <optional>
#include <string>

namespace corvane {

/// The one error shape that reaches MCP clients, the history and the application. It can be thrown.
class StructuredError : public std::exception {
public:
    ErrorCode code = ErrorCode::internalError;
    std::string message;
    std::string operation;
    std::optional<SessionReference> session;
    bool retryable = false;
    std::string recoverySuggestion;

    StructuredError() = default;
    StructuredError(ErrorCode code, std::string message, std::string operation,
                    std::optional<SessionReference> session, bool retryable, std::string recoverySuggestion)
        : code(code), message(std::move(message)), operation(std::move(operation)),
          session(std::move(session)), retryable(retryable),
          recoverySuggestion(std::move(recoverySuggestion)) {}

    /// The message.
    const char* what() const noexcept override { return message.c_str(); }

    friend bool operator==(const StructuredError& a, const StructuredError& b);
};

CORVANE_DECLARE_JSON_CODING(StructuredError)

/// The recovery suggestion of a failure after which the request may still have been carried out (a
/// command delivered before its failure, a request written and never answered): not retryable.
inline constexpr const char* mayHaveRunSuggestion =
    "The request may have run: check the terminal before trying again.";

/// `error` for a request that may have been carried out: not retryable, with mayHaveRunSuggestion.
inline StructuredError mayHaveRun(StructuredError error) {
    error.retryable = false;
    error.recoverySuggestion = mayHaveRunSuggestion;
    return error;
}

} // namespace corvane
