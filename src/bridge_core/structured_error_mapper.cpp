/*
 * Maps any caught failure to the StructuredError that clients see. The exception_ptr form unwraps
 * the pointer and hands std::exception values to the reference form. kindOf sorts a failure into
 * one FailureKind, and map builds the error for that kind. isPlatformFailure and isInternalFault
 * use the same kindOf, so they agree with map on how each failure reads. The platform branch looks
 * only at an integer code, and fromPlatformCode turns that code into one of three terminal errors.
 */
#include "bridge_core/structured_error_mapper.hpp"

#include "bridge_models/call_bound.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/tool_validation_error.hpp"
#include "platform/platform_error.hpp"

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <variant>

namespace corvane {

namespace {

// The code passed when a failure carries none; fromPlatformCode compares it like any other value.
constexpr std::int64_t unknownCode = 0;

// Only a denied permission is not retryable, because a retry cannot help until the user changes
// System Settings. Application-not-running and every other code are retryable.
StructuredError fromPlatformCode(std::int64_t code, const std::string& operation,
                                 const std::optional<SessionReference>& session) {
    if (code == platform_error_codes::permissionDenied) {
        return {ErrorCode::automationPermissionDenied,
                "Terminal automation permission was denied.",
                operation,
                session,
                false,
                "Allow Terminal automation for Corvane in System Settings, then retry."};
    }
    if (code == platform_error_codes::applicationNotRunning) {
        return {ErrorCode::terminalNotRunning,
                "Terminal.app is not running.",
                operation,
                session,
                true,
                "Open Terminal.app or create a new managed session, then retry."};
    }
    return {ErrorCode::scriptExecutionFailed,
            "Terminal.app could not complete the requested automation operation.",
            operation,
            session,
            true,
            "Check Terminal.app and automation permission, then retry."};
}

/// A fault of the program itself (memory exhausted, a broken invariant), not of the terminal.
bool isInternalFault(const std::exception& error) {
    // std::logic_error also covers its subclasses, such as std::invalid_argument and
    // std::out_of_range. The other types are tested one by one because they do not derive from
    // std::logic_error.
    return dynamic_cast<const std::bad_alloc*>(&error) != nullptr ||
           dynamic_cast<const std::logic_error*>(&error) != nullptr ||
           dynamic_cast<const std::bad_optional_access*>(&error) != nullptr ||
           dynamic_cast<const std::bad_variant_access*>(&error) != nullptr ||
           dynamic_cast<const std::bad_function_call*>(&error) != nullptr ||
           dynamic_cast<const std::bad_cast*>(&error) != nullptr;
}

/// How `map` reads a failure.
enum class FailureKind { structured, validation, decoding, internalFault, callEnded, platform };

// The order of the tests decides for any type that matches more than one. For example, a
// StructuredError or a decoding error is never read as an internal fault, whatever else it derives
// from.
FailureKind kindOf(const std::exception& error) {
    if (dynamic_cast<const StructuredError*>(&error) != nullptr) {
        return FailureKind::structured;
    }
    if (dynamic_cast<const ToolValidationError*>(&error) != nullptr) {
        return FailureKind::validation;
    }
    if (dynamic_cast<const JSONDecodingError*>(&error) != nullptr ||
        dynamic_cast<const nlohmann::json::exception*>(&error) != nullptr) {
        return FailureKind::decoding;
    }
    if (isInternalFault(error)) {
        return FailureKind::internalFault;
    }
    if (dynamic_cast<const CallEndedError*>(&error) != nullptr) {
        return FailureKind::callEnded;
    }
    return FailureKind::platform;
}

/// The error of a call that ended before it acted, naming why: nothing ran, so each invites a retry.
StructuredError callEnded(CallEndedError::Reason reason, const std::string& operation,
                          const std::optional<SessionReference>& session) {
    // pastLimit breaks out of the switch into the terminalNotAvailable error below. So does any
    // reason value outside the listed cases.
    switch (reason) {
    case CallEndedError::Reason::quitting:
        return {ErrorCode::bridgeUnavailable,
                "Corvane is quitting, so the request did not run.",
                operation,
                session,
                true,
                "Open Corvane.app and retry."};
    case CallEndedError::Reason::cancelled:
        return {ErrorCode::bridgeUnavailable,
                "The request was cancelled before it ran.",
                operation,
                session,
                true,
                "Send the request again if it is still needed."};
    case CallEndedError::Reason::pastLimit:
        break;
    }
    return {ErrorCode::terminalNotAvailable,
            "Terminal.app did not respond within the request's time limit, so the request did not run.",
            operation,
            session,
            true,
            "Verify Terminal.app is responsive, then retry."};
}

StructuredError internalError(const std::string& operation, const std::optional<SessionReference>& session) {
    return {ErrorCode::internalError,
            "Corvane could not complete the request because of an internal error.",
            operation,
            session,
            false,
            "Restart Corvane, then retry."};
}

} // namespace

StructuredError StructuredErrorMapper::map(const std::exception_ptr& error, const std::string& operation,
                                           const std::optional<SessionReference>& session) {
    // A null pointer still yields an error: the unknown-code platform error.
    if (!error) {
        return fromPlatformCode(unknownCode, operation, session);
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return map(caught, operation, session);
    } catch (...) {
        // A thrown value that is not a std::exception has no code to read, so it gets the
        // unknown-code error.
        return fromPlatformCode(unknownCode, operation, session);
    }
}

StructuredError StructuredErrorMapper::map(const std::exception& error, const std::string& operation,
                                           const std::optional<SessionReference>& session) {
    switch (kindOf(error)) {
    case FailureKind::structured:
        // Returns a copy of the caught error as it is, keeping its own operation and session and
        // ignoring the arguments.
        return dynamic_cast<const StructuredError&>(error);
    case FailureKind::validation:
        // The validation error's own message reaches the client, wrapped as an invalid argument.
        return invalidArgument(dynamic_cast<const ToolValidationError&>(error).message(), operation, session);
    case FailureKind::decoding:
        // The decoder's own description says nothing the client can act on.
        return invalidArgument("Tool arguments could not be decoded using the advertised schema.", operation,
                               session);
    case FailureKind::internalFault:
        return internalError(operation, session);
    case FailureKind::callEnded:
        return callEnded(dynamic_cast<const CallEndedError&>(error).reason, operation, session);
    case FailureKind::platform:
        break;
    }
    // Tested before PlatformError, so the mayHaveRun marking is kept even for a type that would
    // also match PlatformError.
    if (const auto* unconfirmed = dynamic_cast<const UnconfirmedActionError*>(&error)) {
        return mayHaveRun(fromPlatformCode(unconfirmed->code, operation, session));
    }
    if (const auto* platform = dynamic_cast<const PlatformError*>(&error)) {
        return fromPlatformCode(platform->code, operation, session);
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        // The std::error_code value is passed as a platform code, whatever its category.
        return fromPlatformCode(system->code().value(), operation, session);
    }
    return fromPlatformCode(unknownCode, operation, session);
}

bool StructuredErrorMapper::isPlatformFailure(const std::exception_ptr& error) {
    // A null pointer counts as no failure here and gives false.
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return kindOf(caught) == FailureKind::platform;
    } catch (...) {
        // A failure of no known kind maps to an unknown platform code.
        return true;
    }
}

bool StructuredErrorMapper::isInternalFault(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return kindOf(caught) == FailureKind::internalFault;
    } catch (...) {
        // A thrown value that is not a std::exception maps to a platform code, so it is never an
        // internal fault.
        return false;
    }
}

StructuredError StructuredErrorMapper::warningForTruncation(const std::string& operation,
                                                            const SessionReference& session) {
    // Retryable, because the same read can be repeated with a larger maximum.
    return {ErrorCode::outputTruncated,
            "The output exceeded the requested character limit.",
            operation,
            session,
            true,
            "Request a larger maximum up to 50000 characters if more context is needed."};
}

StructuredError StructuredErrorMapper::invalidArgument(const std::string& message,
                                                       const std::string& operation,
                                                       const std::optional<SessionReference>& session) {
    // Not retryable as sent: the same arguments would fail the same way.
    return {ErrorCode::invalidArgument,
            message,
            operation,
            session,
            false,
            "Correct the request arguments and try again."};
}

} // namespace corvane
