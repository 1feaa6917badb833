/*
 * Tests the command and key sending services, mostly through one parameterized suite that runs
 * every shared check against both services. Each test arranges the fake terminal, the session
 * permission, the pause switch and the busy-input setting, then reads back the error thrown and
 * the calls the fake terminal recorded. Together the tests fix the order of checks: input
 * validation first, then the listing with its unknown or stale session, then the pause, the
 * permission and the busy rule, and only then delivery. Two further suites cover each service's
 * own bounds and show that the delivery time is stamped after the terminal has answered.
 */
#include "bridge_core/command_service.hpp"
#include "bridge_core/core_test_support.hpp"
#include "bridge_core/key_service.hpp"
#include "bridge_core/structured_error_mapper.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_key.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_payloads.hpp"
#include "bridge_models/uuid.hpp"
#include "platform/platform_error.hpp"
#include "support/call_bounds.hpp"

namespace corvane::testing {
namespace {

// Chooses which service a parameterized test drives.
enum class Sender { command, key };

// Expected suggestions for a busy refusal; the two services differ only in saying "input" or
// "keys".
const char* commandBusySuggestion =
    "Enable busy session input in Corvane settings only when you intend to send input to the foreground "
    "process, or wait for the current process to finish and retry.";
const char* keyBusySuggestion =
    "Enable busy session input in Corvane settings only when you intend to send keys to "
    "the foreground process, or wait for the current process to finish and retry.";

// Both services share the fixture's fake terminal, session services, pause state, settings store
// and clock.
class SendFixture : public ServiceFixture {
protected:
    SendFixture() {
        // Two tabs in window 10: ttys001 is idle, ttys002 is marked busy, so a test can pick a
        // session's busy state by its tty.
        terminal.setTabs(
            {tab("/dev/ttys001", 10, 1, 1, "idle"), tab("/dev/ttys002", 10, 1, 2, "busy", true)});
    }

    // The clock lambda reads `clock` on each call, so a handler that moves the clock during
    // delivery changes the stamp the service records.
    CommandService commands{terminal,       sessions,      permissions,
                            operationState, settingsStore, [this] { return clock; }};
    KeyService keys{terminal, sessions, permissions, operationState, settingsStore, [this] { return clock; }};
};

/// Every check both services make, run against each of them.
class SendServiceTest : public SendFixture, public ::testing::WithParamInterface<Sender> {
protected:
    // The tool name the services put into their structured errors.
    std::string tool() const {
        return GetParam() == Sender::command ? "terminal_send_command" : "terminal_send_key";
    }
    // The operation the fake terminal records for a delivery, used to count or match it.
    Operation delivery() const {
        return GetParam() == Sender::command ? Operation::sendCommand : Operation::sendKey;
    }

    /// Sends to `sessionId` with a valid input, or with one its service refuses.
    void send(const UUID& sessionId, bool validInput = true) {
        // An invalid input is an empty command for the command service and a repeat count of 0 for
        // the key service.
        if (GetParam() == Sender::command) {
            commands.send(testing::patientCall(), SendCommandInput(sessionId, validInput ? "ls -la" : ""));
        } else {
            keys.send(testing::patientCall(),
                      SendKeyInput(sessionId, TerminalKey::returnKey, validInput ? 2 : 0));
        }
    }
};

// The session is unknown and operations are paused, yet the validation error wins, and an empty
// call list shows the terminal was never even listed.
TEST_P(SendServiceTest, InvalidInputIsReportedBeforeAnUnknownSessionAndTheTerminalIsNotAsked) {
    operationState.set(MCPState::paused);

    auto message = validationMessage([&] { send(UUID::random(), false); });

    EXPECT_EQ(message, GetParam() == Sender::command ? "Command must not be empty."
                                                     : "repeatCount must be between 1 and 50.");
    EXPECT_TRUE(terminal.calls().empty());
}

// The only call is the listing, so the unknown session is found during listing and reported before
// the pause is checked.
TEST_P(SendServiceTest, UnknownSessionIsReportedBeforeThePause) {
    operationState.set(MCPState::paused);

    auto error = thrownError([&] { send(UUID::random()); });

    EXPECT_EQ(error.code, ErrorCode::sessionNotFound);
    EXPECT_EQ(terminal.operations(), std::vector<Operation>{Operation::listSessions});
}

// The session is registered at ttys001, then the tabs are replaced without it, which makes it
// stale.
TEST_P(SendServiceTest, StaleSessionIsReportedBeforeThePause) {
    auto session = registered("/dev/ttys001");
    terminal.setTabs({tab("/dev/ttys002", 10, 1, 2, "busy", true)});
    operationState.set(MCPState::paused);

    EXPECT_EQ(thrownError([&] { send(session.sessionId); }).code, ErrorCode::sessionStale);
}

// Calls are cleared after registering so that only the send's own listing is counted; the pause
// error carries the session reference and is retryable.
TEST_P(SendServiceTest, PauseIsReportedBeforeThePermissionWithTheValidatedSession) {
    auto session = registered("/dev/ttys001", SessionPermission::readOnly);
    operationState.set(MCPState::paused);
    terminal.clearCalls();

    auto error = thrownError([&] { send(session.sessionId); });

    EXPECT_EQ(error,
              StructuredError(ErrorCode::mcpPaused, "MCP change operations are paused.", tool(),
                              session.reference(), true, "Resume MCP operations in Corvane, then retry."));
    EXPECT_EQ(terminal.operations(), std::vector<Operation>{Operation::listSessions});
}

// Each pass re-registers ttys001 with a new permission; calls are never cleared, so the count
// after the loop proves neither pass delivered anything.
TEST_P(SendServiceTest, ReadOnlyAndBlockedSessionsAreNotAllowed) {
    for (auto permission : {SessionPermission::readOnly, SessionPermission::blocked}) {
        SCOPED_TRACE(std::string(rawValue(permission)));
        auto session = registered("/dev/ttys001", permission);

        auto error = thrownError([&] { send(session.sessionId); });

        EXPECT_EQ(error, StructuredError(ErrorCode::sessionNotAllowed,
                                         "This Terminal session is not allowed for the requested operation.",
                                         tool(), session.reference(), false,
                                         "Allow the session in Corvane or choose a managed session."));
    }
    EXPECT_EQ(terminal.count(delivery()), 0u);
}

// ttys002 is both busy and read-only, and the permission error is the one reported.
TEST_P(SendServiceTest, PermissionIsReportedBeforeTheBusyRule) {
    auto session = registered("/dev/ttys002", SessionPermission::readOnly);

    EXPECT_EQ(thrownError([&] { send(session.sessionId); }).code, ErrorCode::sessionNotAllowed);
}

// The settings store starts with busy input off here, so the busy tab is refused as retryable and
// nothing is delivered.
TEST_P(SendServiceTest, BusySessionIsRefusedWhileBusyInputIsOff) {
    auto session = registered("/dev/ttys002", SessionPermission::allowed);

    auto error = thrownError([&] { send(session.sessionId); });

    EXPECT_EQ(error, StructuredError(
                         ErrorCode::sessionBusy, "The Terminal session is busy.", tool(), session.reference(),
                         true, GetParam() == Sender::command ? commandBusySuggestion : keyBusySuggestion));
    EXPECT_EQ(terminal.count(delivery()), 0u);
}

// The cases are a busy tab with the setting on, an idle tab with it on, and an idle tab with it
// off; the delivered allowBusy flag always equals the setting.
TEST_P(SendServiceTest, AllowBusyFollowsTheSettingWhetherOrNotTheSessionIsBusy) {
    struct Case {
        const char* tty;
        bool setting;
    };
    const Case cases[] = {{"/dev/ttys002", true}, {"/dev/ttys001", true}, {"/dev/ttys001", false}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::Message() << testCase.tty << " setting " << testCase.setting);
        allowBusyInput(testCase.setting);
        auto session = registered(testCase.tty);
        terminal.clearCalls();

        send(session.sessionId);

        auto calls = terminal.calls();
        // Asserting stops the case, since reading calls[1] would run out of range if delivery did
        // not happen.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].operation, Operation::listSessions);
        EXPECT_EQ(calls[1].operation, delivery());
        EXPECT_EQ(calls[1].tty, testCase.tty);
        EXPECT_EQ(calls[1].windowId, 10);
        EXPECT_EQ(calls[1].allowBusy, testCase.setting);
    }
}

// The service passes the platform error on as it was thrown; mapping it is left to
// StructuredErrorMapper, called here without a session, which yields a non-retryable
// automationPermissionDenied.
TEST_P(SendServiceTest, AdapterFailurePassesUnchangedAndMapsByItsCode) {
    auto session = registered("/dev/ttys001");
    PlatformError denied(platform_error_domains::scriptEngine, -1743,
                         "Terminal AppleScript operation failed.");
    terminal.failWith(delivery(), denied);

    try {
        send(session.sessionId);
        // Reached only if send returns normally.
        ADD_FAILURE() << "nothing thrown";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error, denied);
        auto mapped = StructuredErrorMapper::map(error, tool(), std::nullopt);
        EXPECT_EQ(mapped.code, ErrorCode::automationPermissionDenied);
        EXPECT_FALSE(mapped.retryable);
    }
}

// Handlers run while the fake terminal handles an operation. The setting turned on mid-listing
// lets the busy ttys002 receive input, and a pause set mid-listing is still reported.
TEST_P(SendServiceTest, PauseAndSettingAreReadAtTheirOwnMomentsNotBeforeTheTerminalAnswered) {
    auto session = registered("/dev/ttys002");
    // Both change while the terminal lists its tabs; the checks after the listing see the new values.
    terminal.setHandler(Operation::listSessions, [this] { allowBusyInput(true); });
    terminal.clearCalls();
    send(session.sessionId);
    EXPECT_TRUE(terminal.calls().back().allowBusy);

    terminal.setHandler(Operation::listSessions, [this] { operationState.set(MCPState::paused); });
    EXPECT_EQ(thrownError([&] { send(session.sessionId); }).code, ErrorCode::mcpPaused);

    // A pause that lands while the input is being delivered does not stop it.
    operationState.set(MCPState::active);
    // The listing hook is cleared so the pause is no longer set during listing, only during
    // delivery.
    terminal.setHandler(Operation::listSessions, {});
    terminal.setHandler(delivery(), [this] { operationState.set(MCPState::paused); });
    terminal.clearCalls();
    EXPECT_NO_THROW(send(session.sessionId));
    EXPECT_EQ(terminal.count(delivery()), 1u);
}

// The name generator gives the instances readable suffixes.
INSTANTIATE_TEST_SUITE_P(CommandAndKey, SendServiceTest, ::testing::Values(Sender::command, Sender::key),
                         [](const auto& info) { return info.param == Sender::command ? "command" : "key"; });

class CommandServiceTest : public SendFixture {};

// The command keeps its leading spaces, quotes, escaped newline and trailing newline; moving the
// clock during delivery and finding that time in deliveredAt shows the stamp is taken after
// delivery.
TEST_F(CommandServiceTest, DeliversTheCommandExactlyAsReceivedAndStampsItAfterDelivery) {
    auto session = registered("/dev/ttys001");
    terminal.setHandler(Operation::sendCommand, [this] { clock = at(3'000'000); });
    const std::string command = "  echo 'a b' \\\n  | wc -c\n";

    auto payload = commands.send(testing::patientCall(), SendCommandInput(session.sessionId, command));

    EXPECT_EQ(payload.sessionId, session.sessionId);
    EXPECT_EQ(payload.deliveryStatus, "delivered_to_terminal");
    EXPECT_EQ(payload.deliveredAt, at(3'000'000));
    EXPECT_EQ(terminal.calls().back().command, command);
}

// 65537 bytes are refused with no listing while exactly 65536 bytes are accepted, so the limit is
// inclusive.
TEST_F(CommandServiceTest, CommandBoundsAreCheckedBeforeAnyListing) {
    EXPECT_EQ(validationMessage([&] {
                  commands.send(testing::patientCall(),
                                SendCommandInput(UUID::random(), std::string(65537, 'x')));
              }),
              "Command exceeds 65536 UTF-8 bytes.");
    EXPECT_TRUE(terminal.calls().empty());

    auto session = registered("/dev/ttys001");
    EXPECT_NO_THROW(
        commands.send(testing::patientCall(), SendCommandInput(session.sessionId, std::string(65536, 'x'))));
}

class KeyServiceTest : public SendFixture {};

// 0, -1 and 51 all fall outside the allowed range of 1 to 50.
TEST_F(KeyServiceTest, RepeatCountBoundsAreCheckedBeforeAnyListing) {
    for (std::int64_t count : {0, -1, 51}) {
        EXPECT_EQ(validationMessage([&] {
                      keys.send(testing::patientCall(),
                                SendKeyInput(UUID::random(), TerminalKey::escape, count));
                  }),
                  "repeatCount must be between 1 and 50.");
    }
    EXPECT_TRUE(terminal.calls().empty());
}

// A count of 50 still yields one adapter call carrying the count; the clock is offset by the
// count, giving stamps 4'000'001 and 4'000'050, so each pass's stamp tells the passes apart.
TEST_F(KeyServiceTest, CallsTheAdapterOnceWithTheRepeatCountAndStampsAfterDelivery) {
    auto session = registered("/dev/ttys001");
    for (std::int64_t count : {1, 50}) {
        terminal.clearCalls();
        terminal.setHandler(Operation::sendKey, [this, count] { clock = at(4'000'000 + count); });

        auto payload =
            keys.send(testing::patientCall(), SendKeyInput(session.sessionId, TerminalKey::escape, count));

        EXPECT_EQ(terminal.count(Operation::sendKey), 1u);
        EXPECT_EQ(terminal.calls().back().key, TerminalKey::escape);
        EXPECT_EQ(terminal.calls().back().repeatCount, count);
        EXPECT_EQ(payload, KeyPayload(session.sessionId, TerminalKey::escape, count, at(4'000'000 + count)));
    }
}

} // namespace
} // namespace corvane::testing
