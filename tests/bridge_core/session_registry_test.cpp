/*
 * Tests SessionRegistry through a fixture that pins a fake clock and a random generation, so every
 * stamp and registryGeneration can be compared exactly. Each test drives the registry through
 * reconcile (a listing of tab snapshots under a policy), registerCreated, validate, setPermission
 * or markRequest, then reads the results back through session, currentSessions and sessionCounts.
 * The tests pin one rule above all: a session keeps its id only while its tty stays in the same
 * window with the same identity. Any other change retires the id for good, and a retired or
 * never-issued id is then not found everywhere. A malformed listing throws and leaves every stored
 * session as it was.
 */
#include "bridge_core/core_test_support.hpp"
#include "bridge_core/session_registry.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"
#include "bridge_models/uuid.hpp"
#include "support/fake_clock.hpp"

#include <deque>
#include <functional>

namespace corvane::testing {
namespace {

// Takes the snapshot by value and returns the changed copy, so a case can build two tabs that
// share tty and window and differ only in identity.
TerminalTabSnapshot withIdentity(TerminalTabSnapshot tab, std::string identity) {
    tab.identity = std::move(identity);
    return tab;
}

// Each test gets its own generation, clock and registry, so no session or clock reading carries
// over from another test.
class SessionRegistryTest : public ::testing::Test {
protected:
    UUID generation = UUID::random();
    // Declared before the registry on purpose: members are constructed in declaration order, and
    // the registry is built from clock.clock().
    FakeClock clock{at(100)};
    SessionRegistry registry{generation, clock.clock()};

    /// A listing at the time `now`.
    std::vector<TerminalSession> reconcile(const std::vector<TerminalTabSnapshot>& tabs, Date now = at(100),
                                           SessionPolicy policy = SessionPolicy::safe) {
        // Setting the clock first makes every stamp this listing writes equal `now`; the default
        // policy is safe.
        clock.set(now);
        return registry.reconcile(tabs, policy);
    }

    /// A created tab registered at the time `now`.
    TerminalSession registerCreated(const TerminalTabSnapshot& tab, Date now) {
        clock.set(now);
        return registry.registerCreated(tab);
    }

    // Finds the session by tty. A miss records a failure without stopping the test and returns a
    // default UUID, so the later checks fail too.
    static UUID idOf(const std::vector<TerminalSession>& sessions, const std::string& tty) {
        for (const auto& session : sessions) {
            if (session.tty == tty) {
                return session.sessionId;
            }
        }
        ADD_FAILURE() << "no session for " << tty;
        return {};
    }

    // Checks the whole error a lookup raises. Test UnknownIdIsNotFoundEverywhere uses it for an id
    // that was never issued, so a retired id and an unknown one must get the same answer.
    void expectRetired(const UUID& id) {
        auto error = thrownError([&] { registry.session(id); });
        EXPECT_EQ(error.code, ErrorCode::sessionNotFound);
        EXPECT_EQ(error.message, "The requested Terminal session was not found.");
        EXPECT_EQ(error.operation, "session_lookup");
        EXPECT_EQ(error.session, SessionReference(id));
        EXPECT_FALSE(error.retryable);
        EXPECT_EQ(error.recoverySuggestion, "List sessions and select a current sessionId.");
    }
};

// Under the safe policy a tab seen for the first time is managed and not bridgeCreated. Its first
// and last stamps are the same clock reading, and it has no request stamp yet.
TEST_F(SessionRegistryTest, NewTabsBecomeValidSessionsOfThisGeneration) {
    auto sessions = reconcile({tab("/dev/ttys001", 10, 1, 1, "build", true, true)}, at(100));

    ASSERT_EQ(sessions.size(), 1u);
    const auto& session = sessions[0];
    EXPECT_EQ(session.registryGeneration, generation);
    EXPECT_EQ(session.tty, "/dev/ttys001");
    EXPECT_EQ(session.windowId, 10);
    EXPECT_EQ(session.title, "build");
    EXPECT_TRUE(session.busy);
    EXPECT_TRUE(session.selected);
    EXPECT_EQ(session.validity, SessionValidity::valid);
    EXPECT_EQ(session.permission, SessionPermission::managed);
    EXPECT_FALSE(session.bridgeCreated);
    EXPECT_EQ(session.firstSeenAt, at(100));
    EXPECT_EQ(session.lastSeenAt, at(100));
    EXPECT_FALSE(session.lastRequestAt);
    EXPECT_EQ(registry.session(session.sessionId), session);
}

// The id survives because tty and window are unchanged. Every other tab field is taken from the
// new listing, and only lastSeenAt moves, from 100 to 200.
TEST_F(SessionRegistryTest, SameTTYInSameWindowKeepsItsIdAndTakesTheNewTabFields) {
    auto first = reconcile({tab("/dev/ttys001", 10, 1, 1, "zsh", false, false)}, at(100));
    auto second = reconcile({tab("/dev/ttys001", 10, 3, 2, "vim", true, true)}, at(200));

    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].sessionId, first[0].sessionId);
    EXPECT_EQ(second[0].windowIndex, 3);
    EXPECT_EQ(second[0].tabIndex, 2);
    EXPECT_EQ(second[0].title, "vim");
    EXPECT_TRUE(second[0].busy);
    EXPECT_TRUE(second[0].selected);
    EXPECT_EQ(second[0].firstSeenAt, at(100));
    EXPECT_EQ(second[0].lastSeenAt, at(200));
}

// Retirement is final: when ttys001 is listed again it gets a fresh id, and the old id still fails
// after that.
TEST_F(SessionRegistryTest, TabThatDisappearsIsRetiredAndComesBackUnderANewId) {
    auto first = reconcile({tab("/dev/ttys001", 10), tab("/dev/ttys002", 10, 1, 2)});
    UUID oldId = idOf(first, "/dev/ttys001");

    auto without = reconcile({tab("/dev/ttys002", 10, 1, 2)});
    ASSERT_EQ(without.size(), 1u);
    EXPECT_EQ(without[0].tty, "/dev/ttys002");
    expectRetired(oldId);

    auto back = reconcile({tab("/dev/ttys001", 10), tab("/dev/ttys002", 10, 1, 2)});
    UUID newId = idOf(back, "/dev/ttys001");
    EXPECT_NE(newId, oldId);
    expectRetired(oldId);
    EXPECT_EQ(registry.session(newId).tty, "/dev/ttys001");
}

// An empty listing is accepted, not treated as ambiguous like an empty tty, and it retires every
// stored session.
TEST_F(SessionRegistryTest, EmptyTabListRetiresEverySession) {
    auto sessions = reconcile({tab("/dev/ttys001", 10), tab("/dev/ttys002", 11, 2)});

    EXPECT_TRUE(reconcile({}).empty());
    EXPECT_TRUE(registry.currentSessions().empty());
    for (const auto& session : sessions) {
        expectRetired(session.sessionId);
    }
}

// The listing that shows the tty in window 20 only retires the old session and lists nothing. The
// tab gets its new id on the following listing.
TEST_F(SessionRegistryTest, TTYMovedToAnotherWindowIsRetiredThenRegisteredAnewOnTheNextListing) {
    UUID oldId = reconcile({tab("/dev/ttys001", 10)})[0].sessionId;

    auto moved = reconcile({tab("/dev/ttys001", 20)});
    EXPECT_TRUE(moved.empty());
    expectRetired(oldId);

    auto next = reconcile({tab("/dev/ttys001", 20)});
    ASSERT_EQ(next.size(), 1u);
    EXPECT_NE(next[0].sessionId, oldId);
    EXPECT_EQ(next[0].windowId, 20);
}

// Both ways of meeting the tab, a listing and a creation, must see that the identity differs,
// retire the old id and issue a new one.
TEST_F(SessionRegistryTest, AnotherTabInARegisteredTabsPlaceRetiresItsSession) {
    // The terminal gave a closed tab's tty and window to the next tab: only the identity tells them apart.
    struct Case {
        const char* name;
        std::function<TerminalSession(SessionRegistry&, const TerminalTabSnapshot&)> meet;
    };
    const Case cases[] = {
        {"listed",
         [](SessionRegistry& registry, const TerminalTabSnapshot& next) {
             // A selective listing, so the test also shows the new tab is listed under a policy
             // other than the fixture's default.
             auto listed = registry.reconcile({next}, SessionPolicy::selective);
             EXPECT_EQ(listed.size(), 1u);
             return listed.empty() ? TerminalSession() : listed[0];
         }},
        {"created", [](SessionRegistry& registry,
                       const TerminalTabSnapshot& next) { return registry.registerCreated(next); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case registers the closed tab anew at clock 100. The reconcile({}) at the end of
        // the loop retires everything, so the next case starts from an empty registry.
        const UUID closed =
            reconcile({withIdentity(tab("/dev/ttys001", 10, 1, 1, "logs"), "1.100.@1")})[0].sessionId;
        const TerminalTabSnapshot next = withIdentity(tab("/dev/ttys001", 10, 1, 1, "secrets"), "1.100.@2");

        // The new tab is met at 200, so a firstSeenAt of 200 proves the session is new and did not
        // inherit the closed tab's stamp of 100.
        clock.set(at(200));
        const TerminalSession session = testCase.meet(registry, next);

        EXPECT_NE(session.sessionId, closed);
        EXPECT_EQ(session.title, "secrets");
        EXPECT_EQ(session.identity, "1.100.@2");
        EXPECT_EQ(session.firstSeenAt, at(200));
        expectRetired(closed);
        // Even with the new tab in the list, validate does not bring back the closed id.
        EXPECT_EQ(thrownError([&] { registry.validate(closed, {next}); }).code, ErrorCode::sessionNotFound);
        // The new tab keeps its id while its identity stays.
        auto relisted =
            reconcile({withIdentity(tab("/dev/ttys001", 10, 1, 1, "secrets"), "1.100.@2")}, at(300));
        ASSERT_EQ(relisted.size(), 1u);
        EXPECT_EQ(relisted[0].sessionId, session.sessionId);
        reconcile({});
    }
}

// Ambiguity covers a tty shared by two tabs and an empty tty. Either one rejects the whole
// listing.
TEST_F(SessionRegistryTest, AmbiguousTabListFailsAndChangesNothing) {
    struct Case {
        const char* name;
        std::vector<TerminalTabSnapshot> tabs;
    };
    const Case cases[] = {
        {"two tabs share a tty", {tab("/dev/ttys003", 10), tab("/dev/ttys003", 11, 2)}},
        {"a tab has an empty tty", {tab("/dev/ttys003", 10), tab("", 11, 2)}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh registry per case keeps the first case's outcome from shaping the second.
        SessionRegistry fresh(generation, clock.clock());
        clock.set(at(100));
        auto before =
            fresh.reconcile({tab("/dev/ttys001", 10), tab("/dev/ttys002", 10, 1, 2)}, SessionPolicy::safe);

        clock.set(at(200));
        // Neither bad listing names ttys001 or ttys002. A listing that was accepted would retire
        // both, so the checks below show nothing was applied.
        auto error = thrownError([&] { fresh.reconcile(testCase.tabs, SessionPolicy::safe); });

        EXPECT_EQ(error.code, ErrorCode::sessionStale);
        EXPECT_EQ(error.message, "Terminal returned an ambiguous or empty TTY identity.");
        EXPECT_EQ(error.operation, "terminal_list_sessions");
        EXPECT_FALSE(error.session);
        EXPECT_TRUE(error.retryable);
        EXPECT_EQ(error.recoverySuggestion, "Refresh the session list after Terminal.app settles.");
        // The two sessions absent from the bad list were neither retired nor touched.
        EXPECT_EQ(fresh.currentSessions(), before);
        for (const auto& session : before) {
            EXPECT_EQ(fresh.session(session.sessionId), session);
        }
    }
}

// Policy applies only when a tty is first seen. ttys001, registered under safe, stays managed
// through a selective listing. ttys002, first seen under selective, is readOnly and stays readOnly
// under a later safe listing.
TEST_F(SessionRegistryTest, PolicyDecidesThePermissionOfNewlySeenTabsOnly) {
    auto safe = reconcile({tab("/dev/ttys001", 10)}, at(100), SessionPolicy::safe);
    auto selective = reconcile({tab("/dev/ttys001", 10), tab("/dev/ttys002", 10, 1, 2)}, at(200),
                               SessionPolicy::selective);

    EXPECT_EQ(safe[0].permission, SessionPermission::managed);
    EXPECT_EQ(registry.session(idOf(selective, "/dev/ttys001")).permission, SessionPermission::managed);
    EXPECT_EQ(registry.session(idOf(selective, "/dev/ttys002")).permission, SessionPermission::readOnly);

    auto safeAgain =
        reconcile({tab("/dev/ttys001", 10), tab("/dev/ttys002", 10, 1, 2)}, at(300), SessionPolicy::safe);
    EXPECT_EQ(registry.session(idOf(safeAgain, "/dev/ttys002")).permission, SessionPermission::readOnly);
}

// The third constructor argument supplies the ids, drawn in the order a, b, a, b, c. The first
// listing takes a. The second retires a, and ttys002 draws b. The third draws a (retired), b (held
// by ttys002) and then c for ttys003. The empty deque shows there were exactly five draws.
TEST_F(SessionRegistryTest, DrawsAgainWhileTheIdIsStoredOrRetired) {
    UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    std::deque<UUID> draws{a, b, a, b, c};
    SessionRegistry scripted(generation, clock.clock(), [&] {
        UUID next = draws.front();
        draws.pop_front();
        return next;
    });

    auto first = scripted.reconcile({tab("/dev/ttys001", 10)}, SessionPolicy::safe);
    ASSERT_EQ(first[0].sessionId, a);
    // a is retired here; the new tab then draws b.
    auto second = scripted.reconcile({tab("/dev/ttys002", 10)}, SessionPolicy::safe);
    ASSERT_EQ(second[0].sessionId, b);
    // a is retired and b is stored: both are refused, c is taken.
    auto third =
        scripted.reconcile({tab("/dev/ttys002", 10), tab("/dev/ttys003", 10, 1, 2)}, SessionPolicy::safe);
    EXPECT_EQ(idOf(third, "/dev/ttys003"), c);
    EXPECT_TRUE(draws.empty());
}

// The input is shuffled as (windowIndex, tabIndex) = (2,2), (1,3), (2,1), (1,1). Sorted, that
// gives (1,1) ttys002, (1,3) ttys001, (2,1) ttys003 and (2,2) ttys004. currentSessions must give
// the same order.
TEST_F(SessionRegistryTest, ListsValidSessionsByWindowIndexThenTabIndex) {
    auto sessions = reconcile({tab("/dev/ttys004", 40, 2, 2), tab("/dev/ttys001", 10, 1, 3),
                               tab("/dev/ttys003", 40, 2, 1), tab("/dev/ttys002", 10, 1, 1)});

    std::vector<std::string> ttys;
    for (const auto& session : sessions) {
        ttys.push_back(session.tty);
    }
    EXPECT_EQ(ttys,
              (std::vector<std::string>{"/dev/ttys002", "/dev/ttys001", "/dev/ttys003", "/dev/ttys004"}));
    EXPECT_EQ(registry.currentSessions(), sessions);
}

// Same tty and window, so the created tab takes over the listed id and is made managed and
// bridgeCreated. Only lastSeenAt is refreshed: the snapshot's indices 5 and 5 and its title
// "other" are not taken, and windowIndex and title stay 1 and "zsh".
TEST_F(SessionRegistryTest, RegisterCreatedTakesOverASessionThatAReconcileRegisteredFirst) {
    auto listed = reconcile({tab("/dev/ttys001", 10, 1, 1, "zsh")}, at(100), SessionPolicy::selective);

    auto created = registerCreated(tab("/dev/ttys001", 10, 5, 5, "other"), at(200));

    EXPECT_EQ(created.sessionId, listed[0].sessionId);
    EXPECT_EQ(created.permission, SessionPermission::managed);
    EXPECT_TRUE(created.bridgeCreated);
    EXPECT_EQ(created.lastSeenAt, at(200));
    EXPECT_EQ(created.windowId, 10);
    EXPECT_EQ(created.windowIndex, 1);
    EXPECT_EQ(created.title, "zsh");
    EXPECT_EQ(created.firstSeenAt, at(100));
    EXPECT_EQ(registry.session(created.sessionId), created);
}

// The created tab has ttys002 but sits in window 11, not 10, so the listed session is retired. The
// created one gets a new id with firstSeenAt 200, and a later listing keeps that new id for the
// tty.
TEST_F(SessionRegistryTest, RegisterCreatedRetiresAClosedTabWhoseTTYTheNewTabReceived) {
    // A listing registered a tab that has since closed; the new window got its tty at once.
    auto listed = reconcile({tab("/dev/ttys001", 10, 1, 1, "zsh"), tab("/dev/ttys002", 10, 1, 2, "closed")});
    const UUID closed = idOf(listed, "/dev/ttys002");

    auto created = registerCreated(tab("/dev/ttys002", 11, 2, 1, "new"), at(200));

    EXPECT_NE(created.sessionId, closed);
    EXPECT_EQ(created.windowId, 11);
    EXPECT_EQ(created.title, "new");
    EXPECT_EQ(created.validity, SessionValidity::valid);
    EXPECT_EQ(created.permission, SessionPermission::managed);
    EXPECT_TRUE(created.bridgeCreated);
    EXPECT_EQ(created.firstSeenAt, at(200));
    EXPECT_EQ(registry.session(created.sessionId), created);
    expectRetired(closed);

    // The new session is the one the tty maps to from now on.
    auto relisted =
        reconcile({tab("/dev/ttys001", 10, 1, 1, "zsh"), tab("/dev/ttys002", 11, 2, 1, "new")}, at(300));
    EXPECT_EQ(idOf(relisted, "/dev/ttys002"), created.sessionId);
    EXPECT_EQ(relisted.size(), 2u);
}

// A creation sets the permission to managed, and a later selective listing does not lower it,
// because the tty is no longer new.
TEST_F(SessionRegistryTest, RegisterCreatedRegistersANewTTYAsManagedAndKeepsItsIdOnTheNextListing) {
    auto created = registerCreated(tab("/dev/ttys009", 90, 3, 1, "new"), at(100));

    EXPECT_EQ(created.permission, SessionPermission::managed);
    EXPECT_TRUE(created.bridgeCreated);
    EXPECT_EQ(created.registryGeneration, generation);
    EXPECT_EQ(created.firstSeenAt, at(100));

    auto listed = reconcile({tab("/dev/ttys009", 90, 3, 1, "new")}, at(200), SessionPolicy::selective);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].sessionId, created.sessionId);
    EXPECT_EQ(listed[0].permission, SessionPermission::managed);
}

// Validate picks the session's tab out of a list that also holds another tty. It takes that tab's
// indices, title and busy flag and stamps lastSeenAt from the clock (150), leaving firstSeenAt at
// 100.
TEST_F(SessionRegistryTest, ValidateRefreshesTheSessionFromTheTabAndTheClock) {
    UUID id = reconcile({tab("/dev/ttys001", 10, 1, 1, "zsh")}, at(100))[0].sessionId;

    clock.set(at(150));
    auto validated =
        registry.validate(id, {tab("/dev/ttys002", 10), tab("/dev/ttys001", 10, 2, 4, "top", true)});

    EXPECT_EQ(validated.sessionId, id);
    EXPECT_EQ(validated.windowIndex, 2);
    EXPECT_EQ(validated.tabIndex, 4);
    EXPECT_EQ(validated.title, "top");
    EXPECT_TRUE(validated.busy);
    EXPECT_EQ(validated.lastSeenAt, at(150));
    EXPECT_EQ(validated.firstSeenAt, at(100));
    EXPECT_EQ(registry.session(id), validated);
}

// Every date the registry stamps comes from the clock it was given, read once for each stamping operation.
TEST(SessionRegistryClockTest, EveryStampIsOneReadingOfTheRegistrysClock) {
    // This registry is built outside the fixture, so readings() counts only the operations below.
    FakeClock clock(at(100));
    SessionRegistry registry(UUID::random(), clock.clock());
    const UUID id =
        registry.reconcile({tab("/dev/ttys001", 10), tab("/dev/ttys002", 10, 1, 2)}, SessionPolicy::safe)[0]
            .sessionId;
    EXPECT_EQ(registry.session(id).firstSeenAt, at(100));
    EXPECT_EQ(registry.session(id).lastSeenAt, at(100));
    EXPECT_EQ(clock.readings(), 1) << "a listing reads the clock once for all its tabs";

    // The count so far: one reading for the two-tab listing. registerCreated, validate and
    // markRequest add one each, which gives the 4 checked at the end.
    clock.set(at(300));
    const TerminalSession created = registry.registerCreated(tab("/dev/ttys003", 11, 2, 1));
    EXPECT_EQ(created.firstSeenAt, at(300));
    EXPECT_EQ(created.lastSeenAt, at(300));

    clock.set(at(900));
    const TerminalSession validated = registry.validate(id, {tab("/dev/ttys001", 10, 1, 1, "top")});
    EXPECT_EQ(validated.lastSeenAt, at(900));
    EXPECT_EQ(validated.firstSeenAt, at(100));
    EXPECT_EQ(registry.session(id), validated);

    clock.set(at(950));
    registry.markRequest(id);
    EXPECT_EQ(registry.session(id).lastRequestAt, at(950));
    EXPECT_EQ(clock.readings(), 4);
}

// Each case lists something other than exactly one tab with this tty, window and identity. "tab
// gone" shows that a matching identity alone does not save the session. Each time validate throws
// stale, names the session by title and tty, and retires it.
TEST_F(SessionRegistryTest, ValidateRetiresASessionThatNoLongerMatchesExactlyOneTabInItsWindow) {
    struct Case {
        const char* name;
        std::vector<TerminalTabSnapshot> tabs;
    };
    // Builds the registered tab's tty and identity in a chosen window and tab position, for the
    // doubled and moved cases.
    const auto registered = [](std::int64_t windowId, std::int64_t tabIndex = 1) {
        return withIdentity(tab("/dev/ttys001", windowId, 1, tabIndex), "1.100.@1");
    };
    const Case cases[] = {
        {"tab gone", {withIdentity(tab("/dev/ttys002", 10), "1.100.@1")}},
        {"tty doubled", {registered(10), registered(10, 2)}},
        {"other window", {registered(11)}},
        {"another tab in its place", {withIdentity(tab("/dev/ttys001", 10), "1.100.@2")}},
        {"another server's tab in its place", {withIdentity(tab("/dev/ttys001", 10), "2.300.@1")}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each iteration registers a fresh session. The previous one is retired, as the
        // currentSessions check at the end of the loop confirms.
        auto session = reconcile({withIdentity(tab("/dev/ttys001", 10, 1, 1, "zsh"), "1.100.@1")})[0];

        auto error = thrownError([&] { registry.validate(session.sessionId, testCase.tabs); });

        EXPECT_EQ(error.code, ErrorCode::sessionStale);
        EXPECT_EQ(error.message, "The Terminal session is no longer the registered tab.");
        EXPECT_EQ(error.operation, "session_validate");
        EXPECT_EQ(error.session,
                  SessionReference(session.sessionId, std::string("zsh"), std::string("/dev/ttys001")));
        EXPECT_FALSE(error.retryable);
        EXPECT_EQ(error.recoverySuggestion, "List sessions and use the newly issued sessionId.");
        expectRetired(session.sessionId);
        // After retirement the same call reports not found instead of stale, even with a tab that
        // matches.
        auto again = thrownError([&] { registry.validate(session.sessionId, {tab("/dev/ttys001", 10)}); });
        EXPECT_EQ(again.code, ErrorCode::sessionNotFound);
        EXPECT_TRUE(registry.currentSessions().empty());
    }
}

// session, validate and setPermission all throw not found for an unknown id, while markRequest
// ignores it without throwing.
TEST_F(SessionRegistryTest, UnknownIdIsNotFoundEverywhere) {
    UUID unknown = UUID::random();
    expectRetired(unknown);
    EXPECT_EQ(thrownError([&] { registry.validate(unknown, {}); }).code, ErrorCode::sessionNotFound);
    EXPECT_EQ(thrownError([&] { registry.setPermission(SessionPermission::allowed, unknown); }).code,
              ErrorCode::sessionNotFound);
    EXPECT_NO_THROW(registry.markRequest(unknown));
}

TEST_F(SessionRegistryTest, SetPermissionChangesOnlyThePermission) {
    auto session = reconcile({tab("/dev/ttys001", 10)})[0];

    // Compared against a copy that differs only in permission, so any other field that changed,
    // stamps included, would fail the check.
    auto changed = registry.setPermission(SessionPermission::blocked, session.sessionId);

    auto expected = session;
    expected.permission = SessionPermission::blocked;
    EXPECT_EQ(changed, expected);
    EXPECT_EQ(registry.session(session.sessionId), expected);
}

TEST_F(SessionRegistryTest, SetPermissionOnARetiredIdFails) {
    auto session = reconcile({tab("/dev/ttys001", 10)})[0];
    reconcile({});

    auto error = thrownError([&] { registry.setPermission(SessionPermission::allowed, session.sessionId); });

    EXPECT_EQ(error.code, ErrorCode::sessionNotFound);
}

// The request stamp comes from the clock at markRequest (500). A listing at 600 updates lastSeenAt
// but leaves lastRequestAt alone.
TEST_F(SessionRegistryTest, MarkRequestStampsTheSession) {
    auto session = reconcile({tab("/dev/ttys001", 10)})[0];

    clock.set(at(500));
    registry.markRequest(session.sessionId);

    EXPECT_EQ(registry.session(session.sessionId).lastRequestAt, at(500));
    // A later listing keeps the stamp.
    EXPECT_EQ(reconcile({tab("/dev/ttys001", 10)}, at(600))[0].lastRequestAt, at(500));
}

// Counts follow currentSessions, not stored permissions. Retiring the blocked session leaves 2
// valid sessions. Of the readOnly and allowed pair, exactly one counts as controllable, and the
// new managed tab brings that to 2.
TEST_F(SessionRegistryTest, CountsAreThoseOfTheListedSessions) {
    EXPECT_EQ(registry.sessionCounts().valid, 0);
    auto sessions = reconcile({tab("/dev/ttys001", 10, 1, 1, "a", false, true),
                               tab("/dev/ttys002", 10, 1, 2, "b", false, false),
                               tab("/dev/ttys003", 11, 2, 1, "c", true, true)});
    registry.setPermission(SessionPermission::readOnly, sessions[0].sessionId);
    registry.setPermission(SessionPermission::allowed, sessions[1].sessionId);
    registry.setPermission(SessionPermission::blocked, sessions[2].sessionId);
    // The third tab goes: its session turns stale and is no longer counted.
    reconcile(
        {tab("/dev/ttys001", 10, 1, 1, "a", false, true), tab("/dev/ttys002", 10, 1, 2, "b", false, false)});
    const auto counts = registry.sessionCounts();
    EXPECT_EQ(counts.valid, static_cast<std::int64_t>(registry.currentSessions().size()));
    EXPECT_EQ(counts.valid, 2);
    EXPECT_EQ(counts.controllable, 1);
    reconcile({tab("/dev/ttys001", 10, 1, 1, "a", false, true),
               tab("/dev/ttys002", 10, 1, 2, "b", false, false),
               tab("/dev/ttys004", 12, 3, 1, "d", false, true)});
    EXPECT_EQ(registry.sessionCounts().controllable, 2); // a new tab under the safe policy is managed
}

} // namespace
} // namespace corvane::testing
