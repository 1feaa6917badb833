/*
 * Checks StructuredErrorMapper, which turns a failure, given either as a typed error or as a
 * std::exception_ptr, plus an operation name and an optional session, into the StructuredError a
 * client receives. Structured errors pass through unchanged. Validation and decoding failures
 * become invalidArgument, platform errors are chosen by code alone with fixed texts, ended calls
 * name their reason, and faults of the program become internalError. Anything else, even an empty
 * exception_ptr, becomes scriptExecutionFailed. isInternalFault and isPlatformFailure sort
 * failures the same way, and no mapping writes to the log.
 */
#include "bridge_core/structured_error_mapper.hpp"
#include "bridge_models/call_bound.hpp"
#include "bridge_models/caught_failure.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/tool_validation_error.hpp"
#include "bridge_models/uuid.hpp"
#include "platform/platform_error.hpp"
#include "support/captured_log.hpp"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <optional>
#include <stdexcept>
#include <variant>

namespace corvane {
namespace {

// Built once at static initialization and shared, so each test can check that the mapped error
// carries this exact reference.
const SessionReference someSession(UUID::random(), std::string("zsh"), std::string("/dev/ttys001"));

TEST(StructuredErrorMapperTest, StructuredErrorsPassUnchanged) {
    StructuredError stale(ErrorCode::sessionStale, "The Terminal session is no longer the registered tab.",
                          "session_validate", someSession, false,
                          "List sessions and use the newly issued sessionId.");

    // The error keeps its own operation and session even though the call passes
    // "terminal_send_command" and no session. The thrown form maps the same way.
    EXPECT_EQ(StructuredErrorMapper::map(stale, "terminal_send_command", std::nullopt), stale);
    EXPECT_EQ(
        StructuredErrorMapper::map(std::make_exception_ptr(stale), "terminal_send_command", std::nullopt),
        stale);
}

TEST(StructuredErrorMapperTest, ValidationAndDecodingErrorsBecomeInvalidArgument) {
    // A validation error keeps its own message and gets the caller's operation and session, with a
    // fixed suggestion.
    auto validation = StructuredErrorMapper::map(ToolValidationError("Command must not be empty."),
                                                 "terminal_send_command", someSession);
    EXPECT_EQ(validation, StructuredError(ErrorCode::invalidArgument, "Command must not be empty.",
                                          "terminal_send_command", someSession, false,
                                          "Correct the request arguments and try again."));

    // Both decoding errors lose their own text, a key path in one and a parser position in the
    // other, in favour of one fixed message.
    const std::exception_ptr decodingErrors[] = {
        std::make_exception_ptr(JSONDecodingError("SendCommandInput.command: missing required key")),
        std::make_exception_ptr(nlohmann::json::parse_error::create(101, 1, "unexpected end", nullptr)),
    };
    for (const auto& error : decodingErrors) {
        EXPECT_EQ(StructuredErrorMapper::map(error, "terminal_read_output", std::nullopt),
                  StructuredError(ErrorCode::invalidArgument,
                                  "Tool arguments could not be decoded using the advertised schema.",
                                  "terminal_read_output", std::nullopt, false,
                                  "Correct the request arguments and try again."));
    }
}

// The domain plays no part: -1743 under two domains maps the same way. Each case is built with a
// description, and the expected error never contains it.
TEST(StructuredErrorMapperTest, PlatformErrorsMapByTheirCodeAloneWithFixedTexts) {
    struct Case {
        const char* domain;
        std::int64_t code;
        ErrorCode expected;
        bool retryable;
        const char* message;
        const char* suggestion;
    };
    const char* scriptFailed = "Terminal.app could not complete the requested automation operation.";
    const char* scriptSuggestion = "Check Terminal.app and automation permission, then retry.";
    const Case cases[] = {
        {"Corvane.AppleScript", -1743, ErrorCode::automationPermissionDenied, false,
         "Terminal automation permission was denied.",
         "Allow Terminal automation for Corvane in System Settings, then retry."},
        {"POSIX", -1743, ErrorCode::automationPermissionDenied, false,
         "Terminal automation permission was denied.",
         "Allow Terminal automation for Corvane in System Settings, then retry."},
        {"Corvane.Automation", -600, ErrorCode::terminalNotRunning, true, "Terminal.app is not running.",
         "Open Terminal.app or create a new managed session, then retry."},
        {"Corvane.AppleScript", -1728, ErrorCode::scriptExecutionFailed, true, scriptFailed,
         scriptSuggestion},
        {"Corvane.AppleScript", -1708, ErrorCode::scriptExecutionFailed, true, scriptFailed,
         scriptSuggestion},
        {"Corvane.Automation", -2700, ErrorCode::scriptExecutionFailed, true, scriptFailed, scriptSuggestion},
        {"Corvane.ScreenCapture", 1, ErrorCode::scriptExecutionFailed, true, scriptFailed, scriptSuggestion},
        // A failed system call (the control socket's connect, say) is one more failure of the automation.
        {"POSIX", ECONNREFUSED, ErrorCode::scriptExecutionFailed, true, scriptFailed, scriptSuggestion},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::Message() << testCase.domain << " " << testCase.code);
        PlatformError error(testCase.domain, testCase.code, "a description the client must not see");

        auto mapped = StructuredErrorMapper::map(error, "terminal_focus_session", someSession);

        EXPECT_EQ(mapped, StructuredError(testCase.expected, testCase.message, "terminal_focus_session",
                                          someSession, testCase.retryable, testCase.suggestion));
    }
}

// A call that ended before it acted is answered with its real cause, under the code of the closest case,
// and invites a retry, as nothing ran; also when it carries the cause the log shows.
TEST(StructuredErrorMapperTest, ACallThatEndedBeforeItActedNamesWhy) {
    // Each reason has its own code, message and suggestion, and all three are retryable.
    const struct {
        CallEndedError::Reason reason;
        StructuredError expected;
    } cases[] = {
        {CallEndedError::Reason::quitting,
         {ErrorCode::bridgeUnavailable, "Corvane is quitting, so the request did not run.",
          "terminal_send_command", someSession, true, "Open Corvane.app and retry."}},
        {CallEndedError::Reason::pastLimit,
         {ErrorCode::terminalNotAvailable,
          "Terminal.app did not respond within the request's time limit, so the request did not run.",
          "terminal_send_command", someSession, true, "Verify Terminal.app is responsive, then retry."}},
        {CallEndedError::Reason::cancelled,
         {ErrorCode::bridgeUnavailable, "The request was cancelled before it ran.", "terminal_send_command",
          someSession, true, "Send the request again if it is still needed."}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(CallEndedError(test.reason).what());
        EXPECT_EQ(
            StructuredErrorMapper::map(CallEndedError(test.reason), "terminal_send_command", someSession),
            test.expected);
        std::exception_ptr withCause;
        // throwWithCause throws with "tmux was not started" attached. The mapping must stay
        // identical, and the attached cause must not make the failure count as a platform failure.
        try {
            throwWithCause(CallEndedError(test.reason), "tmux was not started");
        } catch (...) {
            withCause = std::current_exception();
        }
        EXPECT_EQ(StructuredErrorMapper::map(withCause, "terminal_send_command", someSession), test.expected);
        EXPECT_FALSE(StructuredErrorMapper::isPlatformFailure(withCause));
    }
}

TEST(StructuredErrorMapperTest, AnyOtherFailureIsAnAutomationFailure) {
    // A standard exception, a thrown int and an empty exception_ptr all become
    // scriptExecutionFailed under the caller's operation.
    const std::exception_ptr others[] = {
        std::make_exception_ptr(std::runtime_error("disk full")),
        std::make_exception_ptr(42),
        std::exception_ptr(),
    };
    for (const auto& other : others) {
        auto mapped = StructuredErrorMapper::map(other, "terminal_status", std::nullopt);
        EXPECT_EQ(mapped.code, ErrorCode::scriptExecutionFailed);
        EXPECT_EQ(mapped.operation, "terminal_status");
        EXPECT_FALSE(mapped.session);
    }
}

TEST(StructuredErrorMapperTest, FaultsOfTheProgramItselfAreInternalErrors) {
    // The standard logic errors (out_of_range derives from logic_error), failed accesses and
    // bad_alloc all map to one non-retryable internal error that keeps the session.
    const std::exception_ptr faults[] = {
        std::make_exception_ptr(std::bad_alloc()),
        std::make_exception_ptr(std::logic_error("broken invariant")),
        std::make_exception_ptr(std::out_of_range("vector::at")),
        std::make_exception_ptr(std::bad_optional_access()),
        std::make_exception_ptr(std::bad_variant_access()),
        std::make_exception_ptr(std::bad_function_call()),
    };
    for (const auto& fault : faults) {
        auto mapped = StructuredErrorMapper::map(fault, "terminal_send_command", someSession);
        EXPECT_EQ(mapped, StructuredError(
                              ErrorCode::internalError,
                              "Corvane could not complete the request because of an internal error.",
                              "terminal_send_command", someSession, false, "Restart Corvane, then retry."));
    }
}

// Whoever handles the failure logs it, once: the mapper only tells what kind it is.
TEST(StructuredErrorMapperTest, MapsWithoutLoggingAndTellsAFaultOfTheProgramApart) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        bool internalFault;
        bool platformFailure;
    };
    // Platform failures are the PlatformError, the plain runtime_error and the thrown int. A
    // structured error and an empty exception_ptr are neither platform failures nor internal
    // faults.
    const Case cases[] = {
        {"a broken invariant", std::make_exception_ptr(std::logic_error("broken invariant")), true, false},
        {"memory exhausted", std::make_exception_ptr(std::bad_alloc()), true, false},
        {"the terminal's failure", std::make_exception_ptr(PlatformError("Corvane.AppleScript", -2700)),
         false, true},
        {"another failure", std::make_exception_ptr(std::runtime_error("not a fault of ours")), false, true},
        {"a failure of no known kind", std::make_exception_ptr(42), false, true},
        {"a structured error",
         std::make_exception_ptr(
             StructuredError(ErrorCode::sessionBusy, "busy", "t", std::nullopt, true, "wait")),
         false, false},
        {"no failure", std::exception_ptr(), false, false},
    };
    // The log is captured across every case, and it must stay empty after all the map calls.
    const testing::CapturedLog log;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        StructuredErrorMapper::map(testCase.failure, "terminal_read_output", someSession);
        EXPECT_EQ(StructuredErrorMapper::isInternalFault(testCase.failure), testCase.internalFault);
        EXPECT_EQ(StructuredErrorMapper::isPlatformFailure(testCase.failure), testCase.platformFailure);
    }
    EXPECT_TRUE(log.lines().empty()) << log.text();
}

TEST(StructuredErrorMapperTest, BuiltErrorsCarryWhatTheyAreGiven) {
    // A truncation warning keeps the session given and is retryable.
    auto warning = StructuredErrorMapper::warningForTruncation("terminal_read_output", someSession);
    EXPECT_EQ(warning.code, ErrorCode::outputTruncated);
    EXPECT_EQ(warning.session, someSession);
    EXPECT_TRUE(warning.retryable);

    // invalidArgument keeps the message given and adds the fixed suggestion. It is not retryable.
    auto invalid = StructuredErrorMapper::invalidArgument("Unsupported local control protocol version.",
                                                          "terminal_status", std::nullopt);
    EXPECT_EQ(invalid, StructuredError(ErrorCode::invalidArgument,
                                       "Unsupported local control protocol version.", "terminal_status",
                                       std::nullopt, false, "Correct the request arguments and try again."));
}

} // namespace
} // namespace corvane
