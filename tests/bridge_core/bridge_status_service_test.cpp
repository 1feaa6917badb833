/*
 * Tests how BridgeStatusService builds a BridgeStatus snapshot from a fake terminal adapter, the
 * session registry, the operation state and a fixed clock. The fixture owns all four and builds
 * the service only when service() is called, so each test first sets the fake's answer, failure or
 * hang and then takes snapshots. Gate holds the fake's status call open across threads, and
 * eventually polls for a state that another thread must reach. The cases cover runtime states,
 * mapped failures, logging, the deadline, sharing one outstanding call, noted requests and client
 * lists.
 */
#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/bridge_status_service.hpp"
#include "bridge_core/session_registry.hpp"
#include "bridge_models/bridge_status.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_automating.hpp"
#include "bridge_models/uuid.hpp"
#include "core_test_support.hpp"
#include "platform/platform_error.hpp"
#include "support/captured_log.hpp"

#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::Operation;
using testing::tab;

/// Holds adapter calls until opened.
class Gate {
public:
    // Blocks the caller until open() has run. The predicate form checks open_ again after every
    // wakeup, so a spurious wakeup cannot let a caller through, and an open() that ran before the
    // wait began cannot leave it stuck.
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void open() {
        {
            // open_ is set under the lock, so a waiter cannot test the flag and start waiting
            // between the set and the notify. The notify comes after the lock is released, so
            // woken waiters need not block on the mutex.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    // Starts closed and nothing closes it again, so once the gate is opened every later wait()
    // returns at once.
    bool open_ = false;
};

/// Polls `condition` for up to a minute; true once it holds.
template <class Condition> bool eventually(Condition condition) {
    // A minute is far longer than any wait these tests expect, so it only ends a test that would
    // otherwise hang. The 2ms sleep keeps the loop from spinning.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class BridgeStatusServiceTest : public ::testing::Test {
protected:
    /// A deadline that only a hung adapter reaches, and one short enough to wait out in a test.
    static constexpr auto generousDeadline = std::chrono::milliseconds(60s);
    static constexpr auto shortDeadline = std::chrono::milliseconds(200ms);

    // The registry's clock lambda reads the clock member each time it is called, so the registry
    // and the service see the same time.
    BridgeStatusServiceTest() : registry(UUID::random(), [this] { return clock; }) {}
    // Opening the gate on teardown lets a thread still blocked in a hung status call return
    // instead of waiting forever.
    ~BridgeStatusServiceTest() override { gate.open(); }

    // emplace destroys any earlier service and builds a new one over the same fixture members.
    // Tests whose state must carry over keep the returned reference rather than calling service()
    // again.
    BridgeStatusService& service(std::chrono::milliseconds deadline = generousDeadline) {
        service_.emplace(
            terminal, operationState, registry, [this] { return clock; }, deadline);
        return *service_;
    }

    // Every later status call blocks inside the fake until gate is opened, which makes the
    // terminal appear never to answer.
    void hangStatusCalls() {
        terminal.setHandler(Operation::status, [this] { gate.wait(); });
    }

    /// Three registered sessions: managed, read-only and allowed.
    void registerThreeSessions() {
        // The safe policy must return one session per tab; the size check guards the use of
        // indices 1 and 2.
        const auto sessions = registry.reconcile(
            {tab("/dev/ttys001", 1, 1, 1), tab("/dev/ttys002", 1, 1, 2), tab("/dev/ttys003", 2, 2, 1)},
            SessionPolicy::safe);
        // A fatal assertion in a void helper returns only from the helper, so the test body still
        // runs and then fails its own expectations.
        ASSERT_EQ(sessions.size(), 3u);
        registry.setPermission(SessionPermission::readOnly, sessions[1].sessionId);
        registry.setPermission(SessionPermission::allowed, sessions[2].sessionId);
    }

    static StructuredError someError() {
        return StructuredError(ErrorCode::sessionBusy, "The Terminal session is busy.",
                               "terminal_send_command", std::nullopt, true, "wait");
    }

    // A fixed time that these tests never advance, so every updatedAt can be compared with it
    // directly.
    Date clock = at(700'000'000);
    Gate gate;
    FakeTerminalAutomation terminal;
    BridgeOperationState operationState;
    SessionRegistry registry;
    // Empty until service() is called, so each test picks the deadline before the service exists.
    std::optional<BridgeStatusService> service_;
};

TEST_F(BridgeStatusServiceTest, AnImmediateAnswerJoinsTheRegistrysSessions) {
    registerThreeSessions();
    terminal.setStatus(TerminalRuntimeStatus(true, 3, AutomationPermission::granted));
    const BridgeStatus status = service().snapshot();
    // Window count 3 comes from the runtime answer and session count 3 from the registry.
    // Controllable is 2 because the read-only session is left out. The client list is empty, and
    // there is no request id and no error.
    const BridgeStatus expected(MCPState::active, TerminalState::available, AutomationPermission::granted, {},
                                3, 3, 2, std::nullopt, std::nullopt, clock);
    EXPECT_EQ(status, expected);
    // Only a status call is expected; listing tabs would add to the recorded operations.
    EXPECT_EQ(terminal.operations(), std::vector<Operation>{Operation::status})
        << "the snapshot lists no tabs";
}

// One runtime answer, together with the terminal state and session count the snapshot must derive
// from it.
struct RuntimeCase {
    const char* name;
    TerminalRuntimeStatus runtime;
    TerminalState state;
    std::int64_t sessionCount;
};

class RuntimeStateTest : public BridgeStatusServiceTest, public ::testing::WithParamInterface<RuntimeCase> {};

TEST_P(RuntimeStateTest, GivesTheTerminalStateAndCounts) {
    registerThreeSessions();
    terminal.setStatus(GetParam().runtime);
    const BridgeStatus status = service().snapshot();
    EXPECT_EQ(status.terminalState, GetParam().state);
    EXPECT_EQ(status.windowCount, GetParam().runtime.windowCount);
    // The registry holds three sessions in every case, yet NotRunning and NoWindows expect zero,
    // so sessions count only while the terminal is available.
    EXPECT_EQ(status.sessionCount, GetParam().sessionCount);
    EXPECT_EQ(status.automationPermission, GetParam().runtime.permission);
    // A runtime answer is not an error, not even one saying the terminal is not running.
    EXPECT_FALSE(status.lastError);
}

INSTANTIATE_TEST_SUITE_P(
    States, RuntimeStateTest,
    ::testing::Values(
        RuntimeCase{"NotRunning", {false, 0, AutomationPermission::unknown}, TerminalState::notRunning, 0},
        RuntimeCase{"NoWindows", {true, 0, AutomationPermission::granted}, TerminalState::noWindows, 0},
        RuntimeCase{"Available", {true, 2, AutomationPermission::granted}, TerminalState::available, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A platform error code, the ErrorCode it must map to, the permission the snapshot must then
// report, and whether the error is retryable.
struct FailureCase {
    const char* name;
    std::int64_t code;
    ErrorCode mapped;
    AutomationPermission permission;
    bool retryable;
};

class RuntimeFailureTest : public BridgeStatusServiceTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RuntimeFailureTest, ReportsTheMappedErrorAsUnavailable) {
    registerThreeSessions();
    // Paused is set so the test can check that the operation state survives a terminal failure.
    operationState.set(MCPState::paused);
    terminal.failWith(Operation::status, PlatformError("Corvane.AppleScript", GetParam().code));
    const BridgeStatus status = service().snapshot();
    EXPECT_EQ(status.mcpState, MCPState::paused);
    EXPECT_EQ(status.terminalState, TerminalState::unavailable);
    EXPECT_EQ(status.automationPermission, GetParam().permission);
    // All counts fall to zero on failure, even though three sessions are registered.
    EXPECT_EQ(status.windowCount, 0);
    EXPECT_EQ(status.sessionCount, 0);
    EXPECT_EQ(status.controllableSessionCount, 0);
    EXPECT_EQ(status.updatedAt, clock);
    ASSERT_TRUE(status.lastError);
    EXPECT_EQ(status.lastError->code, GetParam().mapped);
    // The error names the terminal_status operation and carries no session, because the failure is
    // not tied to one.
    EXPECT_EQ(status.lastError->operation, "terminal_status");
    EXPECT_EQ(status.lastError->retryable, GetParam().retryable);
    EXPECT_FALSE(status.lastError->session);
}

// Only the permission case changes the reported permission and is not retryable; the other two
// leave permission unknown and can be retried.
INSTANTIATE_TEST_SUITE_P(
    Codes, RuntimeFailureTest,
    ::testing::Values(FailureCase{"PermissionDenied", -1743, ErrorCode::automationPermissionDenied,
                                  AutomationPermission::denied, false},
                      FailureCase{"NotRunning", -600, ErrorCode::terminalNotRunning,
                                  AutomationPermission::unknown, true},
                      FailureCase{"ScriptFailure", -2700, ErrorCode::scriptExecutionFailed,
                                  AutomationPermission::unknown, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The terminal's failure is the status itself and leaves no line; a fault of the program leaves one, at
// the error level, with its cause.
TEST_F(BridgeStatusServiceTest, OnlyAFaultOfTheProgramIsLogged) {
    // Collects the log lines written while it is alive, so the test can check what each snapshot
    // logged.
    const testing::CapturedLog log;
    terminal.failWith(Operation::status, PlatformError("Corvane.AppleScript", -2700), 1);
    EXPECT_EQ(service().snapshot().terminalState, TerminalState::unavailable);
    EXPECT_TRUE(log.lines().empty()) << log.text();

    // A logic_error stands for a fault of the program: it maps to internalError and leaves exactly
    // one error line with the operation and the message.
    terminal.failWith(Operation::status, std::logic_error("broken invariant"), 1);
    const BridgeStatus status = service().snapshot();
    ASSERT_TRUE(status.lastError);
    EXPECT_EQ(status.lastError->code, ErrorCode::internalError);
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_EQ(log.linesContaining(" core error: terminal_status failed: broken invariant"), 1) << log.text();
}

TEST_F(BridgeStatusServiceTest, ANeverAnsweringTerminalMissesTheDeadline) {
    registerThreeSessions();
    hangStatusCalls();
    operationState.set(MCPState::paused);
    auto& status = service(shortDeadline);
    const auto started = std::chrono::steady_clock::now();
    const BridgeStatus snapshot = status.snapshot();
    // The snapshot must block for at least the deadline before it gives up on the held call.
    EXPECT_GE(std::chrono::steady_clock::now() - started, shortDeadline);
    // On a missed deadline the snapshot carries deadlineError(), zero counts and unknown
    // permission, and it keeps the paused state.
    const BridgeStatus expected(MCPState::paused, TerminalState::unavailable, AutomationPermission::unknown,
                                {}, 0, 0, 0, std::nullopt, BridgeStatusService::deadlineError(), clock);
    EXPECT_EQ(snapshot, expected);
    EXPECT_EQ(snapshot.lastError->code, ErrorCode::terminalNotAvailable);
    EXPECT_EQ(snapshot.lastError->message, "Terminal.app did not respond within five seconds.");
    EXPECT_EQ(snapshot.lastError->recoverySuggestion, "Verify Terminal.app is responsive, then retry.");
    EXPECT_TRUE(snapshot.lastError->retryable);
}

TEST_F(BridgeStatusServiceTest, NoSecondStatusCallStartsWhileOneIsOutstanding) {
    hangStatusCalls();
    auto& status = service(shortDeadline);
    // Each snapshot after the first finds the call still outstanding and waits out its own
    // deadline instead of calling the fake again.
    EXPECT_EQ(status.snapshot().terminalState, TerminalState::unavailable);
    EXPECT_EQ(status.snapshot().terminalState, TerminalState::unavailable);
    EXPECT_EQ(status.snapshot().terminalState, TerminalState::unavailable);
    EXPECT_EQ(terminal.count(Operation::status), 1u) << "the late call is waited on, not repeated";

    // Once the late call has answered, the next snapshot has the terminal's answer again.
    gate.open();
    EXPECT_EQ(status.snapshot().terminalState, TerminalState::available);
}

// The second snapshot notes, once it has joined the outstanding call, that it waits on it: only then is
// the call let answer, so that the snapshot cannot have come after the answer.
TEST_F(BridgeStatusServiceTest, ASnapshotTakenMeanwhileSharesTheOutstandingAnswer) {
    const testing::CapturedLog log("debug");
    // Must match the service's debug line exactly, since the test counts the lines that contain
    // it.
    const std::string waitNote = "the snapshot waits on the terminal's status call that is still outstanding";
    terminal.setStatus(TerminalRuntimeStatus(true, 4, AutomationPermission::granted));
    hangStatusCalls();
    auto& status = service();
    // The first snapshot runs on its own thread because it blocks in the held status call.
    auto first = std::async(std::launch::async, [&] { return status.snapshot(); });
    // Waiting until the fake has recorded the call makes sure the first snapshot owns the
    // outstanding call before the second one starts.
    ASSERT_TRUE(eventually([&] { return terminal.count(Operation::status) == 1; }));
    EXPECT_EQ(log.linesContaining(waitNote), 0) << "the first snapshot made the call";
    auto second = std::async(std::launch::async, [&] { return status.snapshot(); });
    ASSERT_TRUE(eventually([&] { return log.linesContaining(waitNote) == 1; })) << log.text();
    gate.open();
    const BridgeStatus firstStatus = first.get();
    const BridgeStatus secondStatus = second.get();
    EXPECT_EQ(firstStatus.terminalState, TerminalState::available);
    EXPECT_EQ(secondStatus.terminalState, TerminalState::available);
    EXPECT_EQ(secondStatus.windowCount, 4);
    // A single status call served both snapshots.
    EXPECT_EQ(terminal.count(Operation::status), 1u);
    // Once it has answered, the next snapshot makes a call of its own.
    EXPECT_EQ(status.snapshot().windowCount, 4);
    EXPECT_EQ(terminal.count(Operation::status), 2u);
    // The third snapshot found no call outstanding, so it logged no wait note and the count stays
    // at one.
    EXPECT_EQ(log.linesContaining(waitNote), 1);
}

TEST_F(BridgeStatusServiceTest, ReportsTheNotedRequestAndError) {
    auto& status = service();
    const UUID failedRequest = UUID::random();
    // note records a request id and its error, or the absence of one, for every later snapshot to
    // report.
    status.note(failedRequest, someError());
    BridgeStatus snapshot = status.snapshot();
    EXPECT_EQ(snapshot.lastRequestId, failedRequest);
    EXPECT_EQ(snapshot.lastError, someError());

    // A failed snapshot shows its own error but does not store it.
    terminal.failWith(Operation::status, PlatformError("Corvane.AppleScript", -600), 1);
    snapshot = status.snapshot();
    EXPECT_EQ(snapshot.lastRequestId, failedRequest);
    ASSERT_TRUE(snapshot.lastError);
    EXPECT_EQ(snapshot.lastError->code, ErrorCode::terminalNotRunning);
    // The snapshot after that reports the noted error again, so the failed snapshot's own error
    // was not kept.
    EXPECT_EQ(status.snapshot().lastError, someError());

    const UUID statusRequest = UUID::random();
    // Noting a request with no error clears the stored error as well as replacing the id.
    status.note(statusRequest, std::nullopt);
    snapshot = status.snapshot();
    EXPECT_EQ(snapshot.lastRequestId, statusRequest);
    EXPECT_FALSE(snapshot.lastError);
}

TEST_F(BridgeStatusServiceTest, ListsTheConnectedClients) {
    auto& status = service();
    EXPECT_TRUE(status.snapshot().connectedClients.empty());
    ClientIdentity first(UUID::random(), "MCP stdio client", std::nullopt, 101, 1000, at(1), at(1));
    ClientIdentity second(UUID::random(), "MCP stdio client", "2.0", 102, 1000, at(2), at(2));
    status.addClient(first);
    status.addClient(second);
    first.lastSeenAt = at(5);
    first.version = "1.1";
    // The updated entry keeps its place before second, and an update for an unknown connectionId
    // adds nothing, as the expected list shows.
    status.updateClient(first);
    status.updateClient(ClientIdentity(UUID::random(), "gone", std::nullopt, 1, 1, at(1), at(1)));
    EXPECT_EQ(status.snapshot().connectedClients, (std::vector<ClientIdentity>{first, second}));

    status.removeClient(first.connectionId);
    terminal.failWith(Operation::status, PlatformError("Corvane.AppleScript", -600));
    EXPECT_EQ(status.snapshot().connectedClients, std::vector<ClientIdentity>{second})
        << "a failed snapshot lists the clients too";

    // An empty list leaves no clients; clients() reads them without taking a snapshot.
    status.updateClients({});
    EXPECT_TRUE(status.clients().empty());
}

} // namespace
} // namespace corvane
