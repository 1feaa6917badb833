/*
 * Tests three pieces that sit between a caller and a fake terminal adapter. The output limiter
 * keeps the last whole characters of a text and counts them. The output service validates the
 * requested maximum, lists sessions, checks permission, reads output and turns the adapter's
 * failures into structured errors. The capture service captures the window of a permitted session
 * and stamps the result from its injected clock. The service tests share a fixture with one tab,
 * "/dev/ttys001" in window 10, and inspect the fake terminal's recorded calls to prove which
 * operations ran and in what order.
 */
#include "bridge_core/capture_service.hpp"
#include "bridge_core/core_test_support.hpp"
#include "bridge_core/output_limiter.hpp"
#include "bridge_core/output_service.hpp"
#include "bridge_core/structured_error_mapper.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/grapheme.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_output.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_payloads.hpp"
#include "bridge_models/uuid.hpp"
#include "platform/platform_error.hpp"
#include "support/call_bounds.hpp"

namespace corvane::testing {
namespace {

// Appends piece once per repetition, so a count of zero or less yields an empty string and
// repeated("a", 3) gives "aaa".
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// "e" followed by a combining acute accent: two code points, one character.
const std::string accented = "e\xCC\x81";
// The flag of France: two regional indicators, one character.
const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";

// Each row gives a text and a maximum, then the expected kept text, whole count and kept count.
// Across the table, truncated is expected exactly when the whole count exceeds the kept count. A
// maximum of zero or below keeps nothing, and on empty text it flags nothing.
TEST(OutputLimiterTest, KeepsTheLastCharactersNeverCuttingInsideOne) {
    struct Case {
        const char* name;
        std::string text;
        std::int64_t maximum;
        std::string kept;
        std::int64_t count;
        std::int64_t keptCount;
        bool truncated;
    };
    // The carriage return line feed row shows that a CRLF pair is one character: "ab\r\ncd" counts
    // five (a, b, CRLF, c, d), so a maximum of 3 keeps "\r\ncd" rather than splitting the pair.
    const Case cases[] = {
        {"shorter than the limit", "abc", 10, "abc", 3, 3, false},
        {"exactly the limit", "0123456789", 10, "0123456789", 10, 10, false},
        {"cut to the tail", "0123456789", 4, "6789", 10, 4, true},
        {"combining marks", accented + "x" + accented + accented, 2, accented + accented, 4, 2, true},
        {"flags", flag + "a" + flag, 1, flag, 3, 1, true},
        {"carriage return line feed", "ab\r\ncd", 3, "\r\ncd", 5, 3, true},
        {"zero", "abc", 0, "", 3, 0, true},
        {"negative", "abc", -5, "", 3, 0, true},
        {"negative on empty text", "", -1, "", 0, 0, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto limited = OutputLimiter::suffix(testCase.text, testCase.maximum);
        // The expected LimitedOutput is built from the kept text, the whole text's count and the
        // kept count, in that order.
        EXPECT_EQ(limited, (LimitedOutput{testCase.kept, testCase.count, testCase.keptCount}));
        EXPECT_EQ(limited.truncated(), testCase.truncated);
    }
}

// The count is made once and handed on with the text; it must stay the count of the text it travels
// with, wherever the tail is cut and whatever the adapter reported for the whole.
TEST(OutputLimiterTest, TheCountHandedOnIsTheCountOfTheKeptText) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string hangul = "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8";
    const std::string texts[] = {
        "plain line\r\nnext\r\n",
        flag + flag + flag + "\xF0\x9F\x87\xAB", // an odd run of regional indicators
        family + accented + family + "\r\n" + hangul,
        "\xCC\x81\xCC\x81" + accented,                // marks with nothing to combine with
        "ok\xFF\x80\xE2\x82" + accented + "\xF0\x9F", // ill-formed bytes
    };
    for (const std::string& text : texts) {
        const std::int64_t whole = graphemeCount(text);
        // Running from 0 to whole + 1 covers an empty result, every possible cut, the exact fit
        // and a maximum one past the text.
        for (std::int64_t maximum = 0; maximum <= whole + 1; ++maximum) {
            SCOPED_TRACE(::testing::Message() << "maximum " << maximum << " of " << whole);
            const LimitedOutput limited = OutputLimiter::suffix(text, maximum);
            // graphemeCount and graphemeSuffix serve as the reference. The kept count must equal a
            // fresh count of the kept text, and the text must equal graphemeSuffix, even across
            // stray marks, odd regional indicators and ill-formed bytes.
            EXPECT_EQ(limited.characterCount, graphemeCount(limited.text));
            EXPECT_EQ(limited.originalCharacterCount, whole);
            EXPECT_EQ(limited.text, graphemeSuffix(text, maximum));
        }
    }
}

// The fake terminal lists one zsh tab on "/dev/ttys001" in window 10. The read helper wraps
// OutputService::read with a patient call and defaults the source to visible output.
class OutputServiceTest : public ServiceFixture {
protected:
    OutputServiceTest() { terminal.setTabs({tab("/dev/ttys001", 10, 1, 1, "zsh")}); }

    OutputRead read(const UUID& sessionId, std::int64_t maxCharacters,
                    OutputSource source = OutputSource::visible) {
        return output.read(testing::patientCall(), ReadOutputInput(sessionId, source, maxCharacters));
    }

    // The service shares the fixture's terminal, sessions and permissions, so registrations and
    // permission changes made through the fixture govern its reads.
    OutputService output{terminal, sessions, permissions};
};

TEST_F(OutputServiceTest, MaxCharactersIsCheckedBeforeAnyListing) {
    // Zero, one past 50000 and a negative value all fail with the same message. The empty call log
    // below shows that validation runs before the adapter is asked for anything.
    for (std::int64_t maximum : {0, 50001, -3}) {
        EXPECT_EQ(validationMessage([&] { read(UUID::random(), maximum); }),
                  "maxCharacters must be between 1 and 50000.");
    }
    EXPECT_TRUE(terminal.calls().empty());

    // Both bounds are inclusive: 1 and 50000 pass once a session exists and the adapter has
    // output.
    auto session = registered("/dev/ttys001");
    terminal.setOutput(TerminalOutput("x", OutputSource::visible, 1));
    EXPECT_NO_THROW(read(session.sessionId, 1));
    EXPECT_NO_THROW(read(session.sessionId, 50000));
}

TEST_F(OutputServiceTest, TruncationFollowsTheCountTheAdapterReported) {
    const std::string hundred = repeated("a", 100);
    const std::string fifty = repeated("b", 50);
    struct Case {
        const char* name;
        std::string text;
        std::int64_t reportedCount;
        std::int64_t maximum;
        std::string kept;
        bool truncated;
    };
    // The expected flag follows the adapter's reported count exceeding the maximum, not whether
    // this service cut the text. For example, 5000 > 100 flags text that already fits, and 150 >
    // 100 flags a real cut. A reported 0 leaves a cut from 150 characters to 100 unflagged, and 10
    // against a maximum of 10 is not flagged.
    const Case cases[] = {
        {"adapter already bounded the text", hundred, 5000, 100, hundred, true},
        {"service cuts the text", fifty + hundred, 150, 100, hundred, true},
        {"service cuts, adapter reported nothing", fifty + hundred, 0, 100, hundred, false},
        {"fits exactly", repeated("c", 10), 10, 10, repeated("c", 10), false},
        {"clusters are cut whole", flag + accented + "z" + accented, 4, 2, "z" + accented, true},
    };
    auto session = registered("/dev/ttys001");
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        terminal.setOutput(TerminalOutput(testCase.text, OutputSource::history, testCase.reportedCount));

        auto result = read(session.sessionId, testCase.maximum);

        EXPECT_EQ(result.payload.text, testCase.kept);
        // In the clusters case the four characters are cut to two, "z" and the accented character,
        // so returnedCharacters is 2 while the adapter reported 4.
        EXPECT_EQ(result.payload.returnedCharacters, graphemeCount(testCase.kept));
        EXPECT_EQ(result.payload.truncated, testCase.truncated);
        // The requested source, not the one the adapter reported.
        EXPECT_EQ(result.payload.source, OutputSource::visible);
        EXPECT_EQ(result.payload.sessionId, session.sessionId);
        // Only a truncated read carries a warning. It is a retryable outputTruncated error naming
        // the tool, the session and the 50000 limit; untruncated reads carry none.
        if (testCase.truncated) {
            ASSERT_EQ(result.warnings.size(), 1u);
            EXPECT_EQ(result.warnings[0],
                      StructuredError(
                          ErrorCode::outputTruncated, "The output exceeded the requested character limit.",
                          "terminal_read_output", session.reference(), true,
                          "Request a larger maximum up to 50000 characters if more context is needed."));
        } else {
            EXPECT_TRUE(result.warnings.empty());
        }
    }
}

TEST_F(OutputServiceTest, ReturnedCharactersCountTheTextReturnedNotTheTextTheAdapterCounted) {
    // The adapter counts the text before it drops the blank lines at its end, and may cut it itself.
    struct Case {
        const char* name;
        std::string text;
        std::int64_t reportedCount;
        std::int64_t maximum;
    };
    // Traced: the clusters case has five characters (CRLF, flag, accented, CRLF, x), so a maximum
    // of 3 keeps the accented character, the CRLF and "x". "cut by the adapter" has six
    // characters, so a maximum of 6 keeps all of it although the adapter reported 900.
    const Case cases[] = {
        {"trimmed after counting", "$ ls" + accented, 40, 100},
        {"cut by the adapter", flag + flag + "tail", 900, 6},
        {"cut here through clusters", "\r\n" + flag + accented + "\r\nx", 5, 3},
        {"cut here to one", flag + flag, 2, 1},
    };
    auto session = registered("/dev/ttys001");
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        terminal.setOutput(TerminalOutput(testCase.text, OutputSource::visible, testCase.reportedCount));
        const OutputPayload payload = read(session.sessionId, testCase.maximum).payload;
        EXPECT_EQ(payload.returnedCharacters, graphemeCount(payload.text));
        EXPECT_EQ(payload.text, graphemeSuffix(testCase.text, testCase.maximum));
        // The payload matches one built from only the session, the visible source, the returned
        // text and the flag, so nothing in it depends on the adapter's reported count beyond that
        // flag.
        EXPECT_EQ(payload,
                  OutputPayload(session.sessionId, OutputSource::visible, payload.text, payload.truncated));
    }
}

TEST_F(OutputServiceTest, AsksTheAdapterForTheRequestedSourceAndMaximum) {
    auto session = registered("/dev/ttys001");
    // Registration's own calls are cleared, so the log holds only what this one read did.
    terminal.clearCalls();

    read(session.sessionId, 321, OutputSource::history);

    auto calls = terminal.calls();
    // A read makes exactly two adapter calls. A listing comes first, then the read, which carries
    // the requested source and maximum and the tty and window of the registered tab.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].operation, Operation::listSessions);
    EXPECT_EQ(calls[1].operation, Operation::readOutput);
    EXPECT_EQ(calls[1].source, OutputSource::history);
    EXPECT_EQ(calls[1].maxCharacters, 321);
    EXPECT_EQ(calls[1].tty, "/dev/ttys001");
    EXPECT_EQ(calls[1].windowId, 10);
    // A read records none of the window lookups that a capture makes before capturing.
    EXPECT_TRUE(terminal.lookupsBeforeCapture().empty()) << "no capture follows a read";
}

TEST_F(OutputServiceTest, ReadOnlySessionIsReadWhileBlockedIsRefusedEvenWhilePaused) {
    // Pausing does not stop a read of a read-only session. Only a blocked permission refuses, with
    // a non-retryable sessionNotAllowed that names the tool and the session.
    operationState.set(MCPState::paused);
    auto readOnly = registered("/dev/ttys001", SessionPermission::readOnly);
    EXPECT_NO_THROW(read(readOnly.sessionId, 10));

    auto blocked = permissions.set(SessionPermission::blocked, readOnly.sessionId);
    auto error = thrownError([&] { read(blocked.sessionId, 10); });
    EXPECT_EQ(error.code, ErrorCode::sessionNotAllowed);
    EXPECT_EQ(error.operation, "terminal_read_output");
    EXPECT_EQ(error.session, blocked.reference());
    EXPECT_FALSE(error.retryable);
}

TEST_F(OutputServiceTest, ReadFailuresBecomeOutputUnavailableButListingFailuresKeepTheirCode) {
    auto session = registered("/dev/ttys001");
    // Every failure of the read itself becomes the same retryable outputUnavailable error naming
    // the session. This holds for a platform error from either domain and for any other exception.
    const std::exception_ptr failures[] = {
        std::make_exception_ptr(PlatformError(platform_error_domains::scriptEngine, -1743)),
        std::make_exception_ptr(PlatformError(platform_error_domains::automation, -600)),
        std::make_exception_ptr(std::runtime_error("anything")),
    };
    for (const auto& failure : failures) {
        terminal.failWith(Operation::readOutput, failure);
        auto error = thrownError([&] { read(session.sessionId, 10); });
        EXPECT_EQ(error, StructuredError(ErrorCode::outputUnavailable, "Terminal output is unavailable.",
                                         "terminal_read_output", session.reference(), true,
                                         "Check the Terminal tab and retry with visible output."));
    }

    // A StructuredError thrown by the adapter reaches the caller unchanged, keeping its own code,
    // operation, session and retry flag.
    StructuredError own(ErrorCode::sessionStale, "own", "elsewhere", std::nullopt, false, "none");
    terminal.failWith(Operation::readOutput, own);
    EXPECT_EQ(thrownError([&] { read(session.sessionId, 10); }), own);

    // A call that ended before the read keeps its own cause, for the answer to name it.
    terminal.failWith(Operation::readOutput, CallEndedError(CallEndedError::Reason::quitting));
    EXPECT_THROW(read(session.sessionId, 10), CallEndedError);

    terminal.clearFailure(Operation::readOutput);
    // A failure while listing is not rewrapped: the raw PlatformError reaches the caller, and the
    // mapper turns this one into automationPermissionDenied.
    terminal.failWith(Operation::listSessions, PlatformError(platform_error_domains::scriptEngine, -1743));
    try {
        read(session.sessionId, 10);
        ADD_FAILURE() << "nothing thrown";
    } catch (const PlatformError& error) {
        EXPECT_EQ(StructuredErrorMapper::map(error, "terminal_read_output", std::nullopt).code,
                  ErrorCode::automationPermissionDenied);
    }
}

// The one tab carries an identity string, so the test can check that the capture is addressed by
// it. The service reads the time through a lambda returning the fixture's clock member, which a
// handler may move mid-call.
class CaptureServiceTest : public ServiceFixture {
protected:
    CaptureServiceTest() {
        TerminalTabSnapshot captured = tab("/dev/ttys001", 10, 1, 1, "zsh");
        captured.identity = "4242.1700000000.@7";
        terminal.setTabs({captured});
    }

    CaptureService capture{terminal, sessions, permissions, [this] { return clock; }};
};

TEST_F(CaptureServiceTest, CapturesTheSessionsWindowAndStampsAfterTheCapture) {
    auto session = registered("/dev/ttys001", SessionPermission::readOnly);
    // Pausing does not stop a capture of a read-only session.
    operationState.set(MCPState::paused);
    terminal.setCapture(TerminalScreenCapture("/tmp/corvane/terminal-1.png"));
    // The handler moves the clock during the capture. A timestamp equal to this value therefore
    // proves the stamp is taken after the capture returns, not before it starts.
    terminal.setHandler(Operation::captureScreen, [this] { clock = at(5'000'000); });
    terminal.clearCalls();

    auto payload = capture.capture(testing::patientCall(), SessionTargetInput(session.sessionId));

    EXPECT_EQ(payload, CapturePayload(session.sessionId, "/tmp/corvane/terminal-1.png", at(5'000'000)));
    EXPECT_EQ(payload.mimeType, "image/png");
    auto calls = terminal.calls();
    // A capture makes two adapter calls, a listing and then the capture, which is addressed by
    // tty, window and tab identity.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].operation, Operation::captureScreen);
    EXPECT_EQ(calls[1].tty, "/dev/ttys001");
    EXPECT_EQ(calls[1].windowId, 10);
    EXPECT_EQ(calls[1].identity, "4242.1700000000.@7") << "the capture names the tab its lookup found";
    // Exactly one window lookup precedes the capture, and it is for window 10, the window then
    // captured.
    EXPECT_EQ(terminal.lookupsBeforeCapture(), std::vector<std::int64_t>{10})
        << "the lookup names the window that is captured next";
}

TEST_F(CaptureServiceTest, BlockedSessionIsRefusedWithoutCapturing) {
    auto session = registered("/dev/ttys001", SessionPermission::blocked);

    auto error =
        thrownError([&] { capture.capture(testing::patientCall(), SessionTargetInput(session.sessionId)); });

    EXPECT_EQ(error.code, ErrorCode::sessionNotAllowed);
    EXPECT_EQ(error.operation, "terminal_capture_screen");
    // The refusal comes before any capture call reaches the adapter.
    EXPECT_EQ(terminal.count(Operation::captureScreen), 0u);
}

TEST_F(CaptureServiceTest, CaptureFailuresBecomeScreenCaptureUnavailableButAnEndedCallKeepsItsCause) {
    auto session = registered("/dev/ttys001");
    // A platform failure of the capture becomes a retryable screenCaptureUnavailable naming the
    // session. An ended call is rethrown as the CallEndedError itself, so its reason survives.
    terminal.failWith(Operation::captureScreen, PlatformError(platform_error_domains::screenCapture, 1));

    auto error =
        thrownError([&] { capture.capture(testing::patientCall(), SessionTargetInput(session.sessionId)); });

    EXPECT_EQ(error,
              StructuredError(ErrorCode::screenCaptureUnavailable, "Terminal screen capture is unavailable.",
                              "terminal_capture_screen", session.reference(), true,
                              "Allow Screen Recording for Corvane in System Settings, keep the Terminal "
                              "window visible, then retry."));

    terminal.failWith(Operation::captureScreen, CallEndedError(CallEndedError::Reason::pastLimit));
    EXPECT_THROW(capture.capture(testing::patientCall(), SessionTargetInput(session.sessionId)),
                 CallEndedError);
}

TEST_F(CaptureServiceTest, UnknownSessionFailsBeforeAnyCapture) {
    EXPECT_EQ(thrownError([&] {
                  capture.capture(testing::patientCall(), SessionTargetInput(UUID::random()));
              }).code,
              ErrorCode::sessionNotFound);
    // An unknown session id fails with sessionNotFound after only the listing, so nothing is
    // looked up or captured.
    EXPECT_EQ(terminal.operations(), std::vector<Operation>{Operation::listSessions});
}

} // namespace
} // namespace corvane::testing
