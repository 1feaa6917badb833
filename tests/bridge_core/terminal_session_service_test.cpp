/*
 * Tests the terminal session service, which lists, picks the active session, creates, validates
 * and focuses terminal sessions by asking a fake terminal for its tabs and reconciling them with a
 * session registry under a session policy. ServiceFixture and the support header supply the fake
 * terminal, registry, permission service, service under test, clock and the tab, registered and
 * thrownError helpers. Each test sets the fake's tabs, registers sessions with chosen permissions,
 * calls the service, then checks the returned sessions, the structured error and the operations
 * the fake recorded. The last tests check the permission rule table and the pause gate of
 * BridgeOperationState directly, without the fixture.
 */
#include "bridge_core/core_test_support.hpp"
#include "bridge_core/terminal_session_service.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/session_creation_kind.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/uuid.hpp"
#include "platform/platform_error.hpp"
#include "support/call_bounds.hpp"

namespace corvane::testing {
namespace {

// Adds only one helper; the fake terminal, service, registry, permissions and clock the tests use
// are inherited from ServiceFixture.
class TerminalSessionServiceTest : public ServiceFixture {
protected:
    // Maps sessions to their tty paths, keeping order, so a listing can be compared with an
    // expected sequence of paths; an empty listing gives an empty vector.
    static std::vector<std::string> ttysOf(const std::vector<TerminalSession>& sessions) {
        std::vector<std::string> ttys;
        for (const auto& session : sessions) {
            ttys.push_back(session.tty);
        }
        return ttys;
    }
};

TEST_F(TerminalSessionServiceTest, ListFiltersReadOnlyAndBusySessionsButNeverBlockedOnes) {
    // By the expectations below, the sixth tab argument marks a tab busy: ttys002 and ttys004 are
    // busy, ttys001 and ttys003 are idle.
    terminal.setTabs({tab("/dev/ttys001", 10, 1, 1), tab("/dev/ttys002", 10, 1, 2, "top", true),
                      tab("/dev/ttys003", 20, 2, 1), tab("/dev/ttys004", 20, 2, 2, "make", true)});
    // ttys001 is never registered, so it keeps the permission the service gives a new tab, which
    // passes both filters.
    registered("/dev/ttys002", SessionPermission::readOnly);
    registered("/dev/ttys003", SessionPermission::readOnly);
    registered("/dev/ttys004", SessionPermission::blocked);

    struct Case {
        bool includeReadOnly;
        bool includeBusy;
        std::vector<std::string> ttys;
    };
    // With read-only excluded, ttys002 and ttys003 drop out but the blocked ttys004 stays. With
    // busy excluded, ttys002 and ttys004 drop out whatever their permission. Only ttys001, idle
    // and not read-only, survives both filters.
    const Case cases[] = {
        {true, true, {"/dev/ttys001", "/dev/ttys002", "/dev/ttys003", "/dev/ttys004"}},
        {false, true, {"/dev/ttys001", "/dev/ttys004"}},
        {true, false, {"/dev/ttys001", "/dev/ttys003"}},
        {false, false, {"/dev/ttys001"}},
    };
    for (const auto& testCase : cases) {
        // Labels a failing case by its two flags, which the message prints as the digits 1 or 0.
        SCOPED_TRACE(::testing::Message() << testCase.includeReadOnly << testCase.includeBusy);
        EXPECT_EQ(ttysOf(sessions.list(testing::patientCall(),
                                       ListSessionsInput(testCase.includeReadOnly, testCase.includeBusy))),
                  testCase.ttys);
    }
}

TEST_F(TerminalSessionServiceTest, ListReconcilesWithThePolicyAndClockReadAfterTheTerminalAnswered) {
    terminal.setTabs({tab("/dev/ttys001", 10)});
    // The policy changes and the clock moves while the terminal is being asked.
    terminal.setHandler(Operation::listSessions, [this] {
        sessions.setPolicy(SessionPolicy::selective);
        clock = at(2'000'000);
    });

    auto listed = sessions.list(testing::patientCall(), ListSessionsInput(true, true));

    ASSERT_EQ(listed.size(), 1u);
    // Under the selective policy, a tab the service did not create itself comes back read-only.
    EXPECT_EQ(listed[0].permission, SessionPermission::readOnly);
    // firstSeenAt is the clock value set inside the handler, not the value the clock had before
    // the call.
    EXPECT_EQ(listed[0].firstSeenAt, at(2'000'000));
    // The policy change made during the call does not make the service ask the terminal a second
    // time.
    EXPECT_EQ(terminal.operations(), std::vector<Operation>{Operation::listSessions});
}

TEST_F(TerminalSessionServiceTest, ActiveReturnsTheFirstSelectedSessionInDisplayOrder) {
    terminal.setTabs({tab("/dev/ttys003", 30, 3, 1, "c", false, true),
                      tab("/dev/ttys002", 20, 2, 1, "b", true, true),
                      tab("/dev/ttys001", 10, 1, 1, "a", false, false)});
    // Registered as blocked to show that active returns the selected session whatever its
    // permission.
    registered("/dev/ttys002", SessionPermission::blocked);

    auto active = sessions.active(testing::patientCall());

    // ttys003 is reported first and is also selected, yet ttys002 is returned because it comes
    // earlier in display order (window 2 before window 3). ttys001 is not selected.
    EXPECT_EQ(active.tty, "/dev/ttys002");
    EXPECT_EQ(active.permission, SessionPermission::blocked);
}

TEST_F(TerminalSessionServiceTest, ActiveWithoutASelectedTabFailsAfterTheReconcile) {
    terminal.setTabs({tab("/dev/ttys001", 10)});
    auto old = registered("/dev/ttys001");
    // All tabs close after registration, so the reconcile inside active retires the old session
    // before the missing-selection error is raised.
    terminal.setTabs({});

    auto error = thrownError([&] { sessions.active(testing::patientCall()); });

    EXPECT_EQ(error.code, ErrorCode::noTerminalWindows);
    EXPECT_EQ(error.message, "Terminal.app has no selected tab.");
    EXPECT_EQ(error.operation, "terminal_get_active_session");
    // No tab was chosen, so the error carries no session reference.
    EXPECT_FALSE(error.session);
    EXPECT_TRUE(error.retryable);
    EXPECT_EQ(error.recoverySuggestion, "Open a Terminal window and retry.");
    // The reconcile has already dropped the old id from the registry, even though active itself
    // failed.
    EXPECT_EQ(thrownError([&] { registry.session(old.sessionId); }).code, ErrorCode::sessionNotFound);
}

TEST_F(TerminalSessionServiceTest, ActiveOnAnAmbiguousTabListReportsTheListingError) {
    // Two tabs report the same tty in different windows. The listing rejects this as stale before
    // any tab is chosen, so the error names the listing operation rather than the active-session
    // operation.
    terminal.setTabs({tab("/dev/ttys001", 10, 1, 1, "a", false, true), tab("/dev/ttys001", 11, 2, 1)});

    auto error = thrownError([&] { sessions.active(testing::patientCall()); });

    EXPECT_EQ(error.code, ErrorCode::sessionStale);
    EXPECT_EQ(error.operation, "terminal_list_sessions");
}

TEST_F(TerminalSessionServiceTest, CreateRefusesEveryInputButAPlainWindowBeforeAskingTheTerminal) {
    struct Case {
        CreateSessionInput input;
        const char* message;
    };
    // Tab creation is refused with or without a target id, and window creation is refused when it
    // names a target id.
    const Case cases[] = {
        {CreateSessionInput(SessionCreationKind::tab, std::nullopt),
         "Terminal.app's scripting dictionary cannot create tabs; create a window instead."},
        {CreateSessionInput(SessionCreationKind::tab, UUID::random()),
         "Terminal.app's scripting dictionary cannot create tabs; create a window instead."},
        {CreateSessionInput(SessionCreationKind::window, UUID::random()),
         "inSessionId is not valid for window creation."},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(validationMessage([&] { sessions.create(testing::patientCall(), testCase.input); }),
                  testCase.message);
    }
    // Validation ran before the terminal was asked, so none of the three inputs reached the fake.
    EXPECT_TRUE(terminal.calls().empty());
}

TEST_F(TerminalSessionServiceTest, CreatedWindowIsManagedUnderSelectiveWhileAUserWindowIsReadOnly) {
    sessions.setPolicy(SessionPolicy::selective);
    terminal.setTabs({tab("/dev/ttys001", 10)});
    // The tab the fake returns from createWindow. It is selected and sits in window index 2.
    terminal.setCreatedTab(tab("/dev/ttys005", 50, 2, 1, "new", false, true));

    auto created = sessions.create(testing::patientCall(),
                                   CreateSessionInput(SessionCreationKind::window, std::nullopt));
    auto listed = sessions.list(testing::patientCall(), ListSessionsInput(true, true));

    EXPECT_EQ(created.tty, "/dev/ttys005");
    // Under selective, a window the service created itself is managed and flagged bridgeCreated,
    // whereas ttys001 below is read-only.
    EXPECT_EQ(created.permission, SessionPermission::managed);
    EXPECT_TRUE(created.bridgeCreated);
    // A created session is first seen at the fixture's current clock.
    EXPECT_EQ(created.firstSeenAt, clock);
    ASSERT_EQ(listed.size(), 2u);
    // listed[0] is the pre-existing ttys001, read-only under selective, and the created window
    // follows it.
    EXPECT_EQ(listed[0].permission, SessionPermission::readOnly);
    EXPECT_EQ(listed[1].sessionId, created.sessionId);
    // create issues only createWindow; the single listSessions comes from the explicit list call.
    EXPECT_EQ(terminal.operations(),
              (std::vector<Operation>{Operation::createWindow, Operation::listSessions}));
}

TEST_F(TerminalSessionServiceTest, ValidateOfAClosedTabIsStaleThenNotFound) {
    terminal.setTabs({tab("/dev/ttys001", 10)});
    auto session = registered("/dev/ttys001");
    terminal.setTabs({});

    // The first validate after the tab vanished reports stale and retires the id, so the second
    // validate finds no such id at all.
    EXPECT_EQ(thrownError([&] { sessions.validate(testing::patientCall(), session.sessionId, ToolName::readOutput); }).code,
              ErrorCode::sessionStale);
    EXPECT_EQ(thrownError([&] { sessions.validate(testing::patientCall(), session.sessionId, ToolName::readOutput); }).code,
              ErrorCode::sessionNotFound);
}

TEST_F(TerminalSessionServiceTest, AdapterFailuresPassUnchanged) {
    PlatformError denied(platform_error_domains::scriptEngine, -1743,
                         "Terminal AppleScript operation failed.");
    terminal.failWith(Operation::listSessions, denied);

    // validate with an unknown random id still lists the terminal first, so the adapter error is
    // seen instead of not-found.
    for (auto work : std::vector<std::function<void()>>{
             [&] { sessions.list(testing::patientCall(), ListSessionsInput(true, true)); },
             [&] { sessions.active(testing::patientCall()); },
             [&] { sessions.validate(testing::patientCall(), UUID::random(), ToolName::readOutput); }}) {
        try {
            work();
            ADD_FAILURE() << "nothing thrown";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error, denied);
        }
    }
}

TEST_F(TerminalSessionServiceTest, FocusBringsAReadOnlySessionToTheFront) {
    terminal.setTabs({tab("/dev/ttys001", 10, 1, 1, "zsh", false, false)});
    auto session = registered("/dev/ttys001", SessionPermission::readOnly);
    // The tab's title changes between registration and focus.
    terminal.setTabs({tab("/dev/ttys001", 10, 1, 1, "vim", false, false)});
    // Clears earlier calls so that only the calls made by focus are checked.
    terminal.clearCalls();

    auto focused = sessions.focus(testing::patientCall(), session.sessionId, permissions);

    EXPECT_EQ(focused.sessionId, session.sessionId);
    // focus refreshes the session from the new listing, so it returns the new title.
    EXPECT_EQ(focused.title, "vim");
    // selected comes from the listing taken before the focus call, when the tab was not selected.
    EXPECT_FALSE(focused.selected);
    auto calls = terminal.calls();
    // Exactly one listing, then one focus call addressed by tty and window id 10.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].operation, Operation::listSessions);
    EXPECT_EQ(calls[1].operation, Operation::focus);
    EXPECT_EQ(calls[1].tty, "/dev/ttys001");
    EXPECT_EQ(calls[1].windowId, 10);
}

TEST_F(TerminalSessionServiceTest, FocusOfABlockedSessionIsRefusedAfterTheSessionWasRefreshed) {
    terminal.setTabs({tab("/dev/ttys001", 10, 1, 1, "zsh")});
    auto session = registered("/dev/ttys001", SessionPermission::blocked);
    terminal.setTabs({tab("/dev/ttys001", 10, 1, 1, "renamed")});
    terminal.clearCalls();

    auto error = thrownError([&] { sessions.focus(testing::patientCall(), session.sessionId, permissions); });

    EXPECT_EQ(error.code, ErrorCode::sessionNotAllowed);
    EXPECT_EQ(error.message, "This Terminal session is not allowed for the requested operation.");
    EXPECT_EQ(error.operation, "terminal_focus_session");
    // The refused session's reference already carries the refreshed title.
    EXPECT_EQ(error.session,
              SessionReference(session.sessionId, std::string("renamed"), std::string("/dev/ttys001")));
    EXPECT_FALSE(error.retryable);
    EXPECT_EQ(error.recoverySuggestion, "Allow the session in Corvane or choose a managed session.");
    // The refresh is written to the registry even though the focus itself is refused.
    EXPECT_EQ(registry.session(session.sessionId).title, "renamed");
    EXPECT_EQ(terminal.count(Operation::focus), 0u);
}

TEST_F(TerminalSessionServiceTest, FocusFailureOfTheAdapterPassesUnchangedAfterValidation) {
    terminal.setTabs({tab("/dev/ttys001", 10)});
    auto session = registered("/dev/ttys001");
    // Only the adapter's focus call fails; listing and validation succeed first.
    terminal.failWith(Operation::focus, PlatformError(platform_error_domains::scriptEngine, -600));

    try {
        sessions.focus(testing::patientCall(), session.sessionId, permissions);
        ADD_FAILURE() << "nothing thrown";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code, -600);
    }
    // The failing focus call is made exactly once, with no retry.
    EXPECT_EQ(terminal.count(Operation::focus), 1u);
}

TEST(SessionPermissionServiceRules, EveryCellOfTheRuleTable) {
    SessionRegistry registry(UUID::random(), currentDate);
    // The service is built over an empty registry; the rules below depend only on the session
    // passed in.
    SessionPermissionService permissions(registry);
    struct Row {
        SessionPermission permission;
        bool read, focus, send;
    };
    const Row rows[] = {
        {SessionPermission::managed, true, true, true},
        {SessionPermission::allowed, true, true, true},
        {SessionPermission::readOnly, true, true, false},
        {SessionPermission::blocked, false, false, false},
    };
    for (const auto& row : rows) {
        // Labels a failing row by the permission's raw value.
        SCOPED_TRACE(std::string(rawValue(row.permission)));
        // A default session with only the permission set, so each answer can depend on nothing
        // else.
        TerminalSession session;
        session.permission = row.permission;
        EXPECT_EQ(permissions.canRead(session), row.read);
        EXPECT_EQ(permissions.canFocus(session), row.focus);
        EXPECT_EQ(permissions.canSend(session), row.send);
    }
}

TEST_F(TerminalSessionServiceTest, PermissionChangeKeepsEveryOtherFieldAndShowsInTheNextListing) {
    terminal.setTabs({tab("/dev/ttys001", 10)});
    auto session = registered("/dev/ttys001");

    // set returns the updated session.
    auto changed = permissions.set(SessionPermission::blocked, session.sessionId);

    auto expected = session;
    expected.permission = SessionPermission::blocked;
    // Every field except permission is unchanged.
    EXPECT_EQ(changed, expected);
    // The next listing keeps the blocked permission instead of recomputing it from the policy.
    EXPECT_EQ(sessions.list(testing::patientCall(), ListSessionsInput(true, true))[0].permission,
              SessionPermission::blocked);
    EXPECT_EQ(
        thrownError([&] { sessions.focus(testing::patientCall(), session.sessionId, permissions); }).code,
        ErrorCode::sessionNotAllowed);
}

TEST_F(TerminalSessionServiceTest, PermissionChangeOfARetiredIdFails) {
    terminal.setTabs({tab("/dev/ttys001", 10)});
    auto session = registered("/dev/ttys001");
    terminal.setTabs({});
    // Listing after the tab closed retires the id.
    sessions.list(testing::patientCall(), ListSessionsInput(true, true));

    EXPECT_EQ(thrownError([&] { permissions.set(SessionPermission::allowed, session.sessionId); }).code,
              ErrorCode::sessionNotFound);
}

TEST(BridgeOperationStateRules, PauseRefusesChangesWithTheCallersOperationAndSession) {
    BridgeOperationState state(MCPState::active);
    SessionReference reference(UUID::random());
    EXPECT_NO_THROW(state.requireMutationAllowed("terminal_focus_session", reference));

    state.set(MCPState::paused);
    // Setting paused a second time leaves the state paused, and the check below still refuses.
    state.set(MCPState::paused);
    auto error = thrownError([&] { state.requireMutationAllowed("terminal_focus_session", reference); });
    // The error carries the caller's operation name and session reference and is marked retryable.
    EXPECT_EQ(error, StructuredError(ErrorCode::mcpPaused, "MCP change operations are paused.",
                                     "terminal_focus_session", reference, true,
                                     "Resume MCP operations in Corvane, then retry."));
    // A call without a session reference gets an error without one.
    EXPECT_FALSE(
        thrownError([&] { state.requireMutationAllowed("terminal_create_session", std::nullopt); }).session);

    // Returning to active lets changes through again.
    state.set(MCPState::active);
    EXPECT_EQ(state.current(), MCPState::active);
    EXPECT_NO_THROW(state.requireMutationAllowed("terminal_create_session", std::nullopt));
}

} // namespace
} // namespace corvane::testing
