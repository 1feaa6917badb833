#pragma once

#include <exception>
#include <optional>
#include <string>

namespace corvane {

struct SessionReference;
class StructuredError;

/// Turns any failure into the one error shape that reaches clients, the history and the application. It
/// maps and logs nothing: whoever handles the failure logs it, once.
class StructuredErrorMapper {
public:
    StructuredErrorMapper() = delete;

    /// A StructuredError comes back unchanged (with its own operation and session); a validation
    /// error, a decoding error and a platform error (by its integer code alone) become an error that
    /// carries `operation` and `session`. A fault of the program itself (std::bad_alloc, a
    /// std::logic_error and the like) becomes "INTERNAL_ERROR". Anything else counts as an unknown
    /// platform code. An UnconfirmedActionError, whose action may have been done, maps as its code does,
    /// but is not retryable and suggests checking the terminal first. A CallEndedError becomes the
    /// retryable error that names why its call did not run: "BRIDGE_UNAVAILABLE" while the application
    /// quits or once the caller has gone, "TERMINAL_NOT_AVAILABLE" past the call's limit.
    static StructuredError map(const std::exception_ptr& error, const std::string& operation,
                               const std::optional<SessionReference>& session);
    static StructuredError map(const std::exception& error, const std::string& operation,
                               const std::optional<SessionReference>& session);

    /// True when `map` reads the failure as the terminal's or its script's: a platform error value, or
    /// another failure that it gives a platform code. Not for a structured error, a rejected input, a
    /// call that ended before it acted or a fault of the program.
    static bool isPlatformFailure(const std::exception_ptr& error);

    /// True when `map` reads the failure as a fault of the program itself ("INTERNAL_ERROR").
    static bool isInternalFault(const std::exception_ptr& error);

    /// The warning of a read whose text was cut to the requested maximum.
    static StructuredError warningForTruncation(const std::string& operation,
                                                const SessionReference& session);

    static StructuredError invalidArgument(const std::string& message, const std::string& operation,
                                           const std::optional<SessionReference>& session);
};

} // namespace corvane
