// The bridge core over the terminal script and a real tmux server of the test's own: what a client sees
// when tabs come and go.

#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_core/session_registry.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/session_creation_kind.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/uuid.hpp"
#include "platform/child_process.hpp"
#include "support/call_bounds.hpp"
#include "support/captured_log.hpp"
#include "support/private_environment.hpp"
#include "support/wrapped_tmux.hpp"
#include "terminal_automation/lua_script_executor.hpp"
#include "terminal_automation/terminal_script_source.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

/// The script executor, with a hook that runs right after each lookup of a tab by its tty: the moment
/// between a session's validation and the action on it.
class HookedExecutor final : public TerminalAutomating {
public:
    // Holds the executor by reference, so the executor must outlive this wrapper. In the fixture,
    // `executor_` is declared before `automation_`, so it is built first and destroyed last.
    explicit HookedExecutor(LuaScriptExecutor& executor) : executor_(executor) {}

    // When set, this runs once after every `findTabs` call. A test uses it to kill, move or
    // replace tmux objects after the coordinator has validated a session but before it acts on it.
    // When empty, `findTabs` only forwards.
    std::function<void()> afterLookup;

    TerminalRuntimeStatus status() override { return executor_.status(); }
    std::vector<TerminalTabSnapshot> listSessions(const CallBound& call) override {
        return executor_.listSessions(call);
    }
    std::vector<FoundTab> findTabs(const CallBound& call, const std::string& tty,
                                   std::optional<std::int64_t> captureWindow) override {
        // The lookup finishes before the hook runs. The returned tabs therefore still describe
        // tmux as it was before the hook changed it, and the coordinator goes on to act on that
        // stale answer.
        auto tabs = executor_.findTabs(call, tty, captureWindow);
        if (afterLookup)
            afterLookup();
        return tabs;
    }
    TerminalTabSnapshot createWindow(const CallBound& call) override { return executor_.createWindow(call); }
    void sendCommand(const CallBound& call, const std::string& command, const FoundTab& tab,
                     bool allowBusy) override {
        executor_.sendCommand(call, command, tab, allowBusy);
    }
    void sendKey(const CallBound& call, TerminalKey key, std::int64_t repeatCount, const FoundTab& tab,
                 bool allowBusy) override {
        executor_.sendKey(call, key, repeatCount, tab, allowBusy);
    }
    TerminalOutput readOutput(const CallBound& call, OutputSource source, std::int64_t maxCharacters,
                              const FoundTab& tab) override {
        return executor_.readOutput(call, source, maxCharacters, tab);
    }
    TerminalScreenCapture captureScreen(const CallBound& call, const FoundTab& tab) override {
        return executor_.captureScreen(call, tab);
    }
    void focus(const CallBound& call, const FoundTab& tab) override { executor_.focus(call, tab); }

private:
    LuaScriptExecutor& executor_;
};

// Each test gets a private environment root, its own HOME, `/bin/sh` as SHELL, and a coordinator
// built over the hooked executor. The destructor kills the tmux server so no test inherits
// another's server.
class BridgeOverTmux : public ::testing::Test {
protected:
    /// `tmuxDeadline`: the time limit of each call to the executor.
    explicit BridgeOverTmux(std::chrono::milliseconds tmuxDeadline = std::chrono::seconds(10))
        : executor_(scriptSource(CORVANE_TERMINAL_SCRIPT), currentDate,
                    executorOptions(environment_.root(), tmuxDeadline)) {
        // HOME and SHELL are set before any call reaches tmux, so the server and the shells it
        // starts see a home folder of the test's own and a fixed shell. `environment_` is declared
        // first, so its root is already valid in the initializer of `executor_` above.
        fs::create_directory(environment_.root() / "home");
        ::setenv("HOME", (environment_.root() / "home").c_str(), 1);
        ::setenv("SHELL", "/bin/sh", 1);
    }

    // The exit status is ignored because a test may already have killed the server or never
    // started one.
    ~BridgeOverTmux() override { tmux({"kill-server"}); }

    // Each tmux call is bounded by 30 seconds. This is separate from the executor's own
    // `tmuxDeadline`.
    static ChildProcessResult tmux(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"tmux"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runChildProcess(argv, std::nullopt, std::chrono::seconds(30));
    }

    /// The first line of what tmux answers.
    static std::string tmuxLine(const std::vector<std::string>& arguments) {
        const std::string output = tmux(arguments).standardOutput;
        // With no newline, `find` gives npos and `substr(0, npos)` keeps the whole output. Empty
        // output gives an empty string.
        return output.substr(0, output.find('\n'));
    }

    /// Runs `tmux new-session`; a server that is still ending after a kill-server refuses it a moment.
    static ChildProcessResult newSession(std::vector<std::string> arguments) {
        // Retries every 20 ms for up to 30 s while tmux exits non-zero. If it still fails, the
        // last result is returned, so the caller's ASSERT sees the failing status.
        arguments.insert(arguments.begin(), "new-session");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        ChildProcessResult result = tmux(arguments);
        while (result.exitStatus != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            result = tmux(arguments);
        }
        return result;
    }

    static std::string paneText(const std::string& pane) {
        // `capture-pane -p` prints the pane's visible text to standard output instead of a buffer.
        return tmux({"capture-pane", "-p", "-t", pane}).standardOutput;
    }

    /// Waits until the pane shows `text` on a line of its own.
    static void waitForLine(const std::string& pane, const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Matching `text + "\n"` requires the text to end a line. For example, "secret-11" matches
        // the shell's output but not the typed line "echo secret-$((5+6))".
        while (paneText(pane).find(text + "\n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // After the deadline the check is repeated, so a timeout fails with the pane's text. Being
        // an ASSERT in a void helper, it only returns from this helper, not from the test.
        ASSERT_NE(paneText(pane).find(text + "\n"), std::string::npos) << paneText(pane);
    }

    // Creates a window session through the coordinator. On failure it records a non-fatal failure
    // and returns a default `TerminalSession`, so the caller keeps running with empty fields.
    TerminalSession created() {
        const auto result =
            coordinator_.createSession(testing::patientCall(), UUID::random(), client_,
                                       CreateSessionInput(SessionCreationKind::window, std::nullopt));
        EXPECT_TRUE(result.ok) << (result.error ? result.error->message : "");
        return result.data ? result.data->session : TerminalSession();
    }

    // Captures go to `<root>/captures`. The replacement test later checks that its `Corvane`
    // subfolder stays empty.
    static LuaScriptExecutorOptions executorOptions(const fs::path& root,
                                                    std::chrono::milliseconds tmuxDeadline) {
        LuaScriptExecutorOptions options;
        options.captureTool = CORVANE_CAPTURE_PROGRAM;
        options.temporaryFolder = root / "captures";
        options.tmuxDeadline = tmuxDeadline;
        return options;
    }

    // Declaration order is construction order: the environment first, because the executor and
    // both stores use its root.
    testing::PrivateEnvironment environment_;
    LuaScriptExecutor executor_;
    HookedExecutor automation_{executor_};
    // Each fixture's registry gets a fresh random id.
    SessionRegistry registry_{UUID::random(), currentDate};
    BridgeOperationState operationState_;
    RequestRecorder recorder_{currentDate};
    // Settings and history files live under `<root>/data`, so tests never read or write a shared
    // store.
    PrivacySettingsStore settingsStore_{environment_.root() / "data" / "settings.json", currentDate};
    HistoryStore historyStore_{environment_.root() / "data" / "history.json", currentDate};
    // Built last, because it holds references to the executor wrapper, registry, state, recorder
    // and both stores declared above it.
    BridgeCoordinator coordinator_{automation_,    registry_,     operationState_, recorder_,
                                   settingsStore_, historyStore_, currentDate};
    ClientIdentitySummary client_{"test client"};
};

// Frees a tty by closing a registered tab, then creates a new session. If the new session received
// that same tty, the test checks that the bridge treats it as a new window rather than the closed
// one.
TEST_F(BridgeOverTmux, ASessionCreatedRightAfterATabClosedIsUsable) {
    const TerminalSession first = created();
    // A second tab in the first window, registered by a listing, then closed.
    const std::string window = std::string("$").append(std::to_string(first.windowId));
    // `-d` leaves the new window in the background. `-P -F "#{window_id}"` prints its id followed
    // by a newline.
    const std::string secondTab =
        tmux({"new-window", "-d", "-P", "-F", "#{window_id}", "-t", window + ":"}).standardOutput;
    ASSERT_FALSE(secondTab.empty());
    const auto listed = coordinator_.listSessions(testing::patientCall(), UUID::random(), client_,
                                                  ListSessionsInput(true, true));
    ASSERT_TRUE(listed.ok);
    // Exactly two sessions: the created window and the one just added, so the loop below finds one
    // other tty.
    ASSERT_EQ(listed.data->sessions.size(), 2u);
    std::string closedTTY;
    for (const TerminalSession& session : listed.data->sessions) {
        if (session.tty != first.tty) {
            closedTTY = session.tty;
        }
    }
    // `secondTab` ends with a newline; `substr` keeps only the window id.
    ASSERT_EQ(tmux({"kill-window", "-t", secondTab.substr(0, secondTab.find('\n'))}).exitStatus, 0);

    const TerminalSession second = created();
    // Reuse depends on the system handing the freed pseudo-terminal to the next opener, which
    // another process may take first.
    if (second.tty != closedTTY) {
        GTEST_SKIP() << "another process took the freed terminal (" << closedTTY << ") first";
    }
    EXPECT_NE(second.windowId, first.windowId);

    const auto sent = coordinator_.sendCommand(testing::patientCall(), UUID::random(), client_,
                                               SendCommandInput(second.sessionId, "true"));
    EXPECT_TRUE(sent.ok) << (sent.error ? sent.error->message : "");
    // After the command, the registry still maps the session to the new window, not to the closed
    // window that had the same tty.
    EXPECT_EQ(registry_.session(second.sessionId).windowId, second.windowId);
}

// `-f /dev/null` starts the server without a config file. `exit-empty off` keeps it alive with no
// sessions. The `;` chains both commands into one tmux invocation.
TEST_F(BridgeOverTmux, AServerWithoutAnySessionListsNoSessions) {
    ASSERT_EQ(
        tmux({"-f", "/dev/null", "start-server", ";", "set-option", "-g", "exit-empty", "off"}).exitStatus,
        0);
    const auto listed = coordinator_.listSessions(testing::patientCall(), UUID::random(), client_,
                                                  ListSessionsInput(true, true));
    ASSERT_TRUE(listed.ok) << (listed.error ? listed.error->message : "");
    // A live server with nothing on it is answered as an empty list, not as an error.
    EXPECT_TRUE(listed.data->sessions.empty());
}

TEST_F(BridgeOverTmux, ACommandForATabThatMovedAfterItsValidationIsNotDelivered) {
    // A second session is needed as the destination of the move.
    const TerminalSession session = created();
    const TerminalSession other = created();
    const std::string window = "$" + std::to_string(session.windowId);
    // The pane id is read before the move so the pane can still be addressed after its window
    // changes session.
    std::string pane = tmux({"display-message", "-p", "-t", window + ":", "#{pane_id}"}).standardOutput;
    pane = pane.substr(0, pane.find('\n'));
    bool moved = false;
    automation_.afterLookup = [&] {
        if (moved)
            return;
        moved = true;
        ASSERT_EQ(tmux({"move-window", "-s", window + ":", "-t", "$" + std::to_string(other.windowId) + ":"})
                      .exitStatus,
                  0);
    };

    const auto sent =
        coordinator_.sendCommand(testing::patientCall(), UUID::random(), client_,
                                 SendCommandInput(session.sessionId, "echo delivered-$((40+2))"));
    ASSERT_TRUE(moved);
    ASSERT_FALSE(sent.ok);
    EXPECT_EQ(sent.error->code, ErrorCode::scriptExecutionFailed);

    // What reaches the pane after the failed call comes after anything that call delivered.
    ASSERT_EQ(tmux({"send-keys", "-t", pane, "echo after-$((1+1))", "Enter"}).exitStatus, 0);
    const auto paneText = [&] { return tmux({"capture-pane", "-p", "-t", pane}).standardOutput; };
    // Keys reach a pane in order, so once "after-2" shows, anything the failed call had sent would
    // already be visible.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (paneText().find("after-2\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(paneText().find("after-2\n"), std::string::npos) << paneText();
    EXPECT_EQ(paneText().find("delivered-42"), std::string::npos) << paneText();
}

TEST_F(BridgeOverTmux, ACommandForATabClosedAfterItsValidationInvitesARetry) {
    const TerminalSession session = created();
    // A second session keeps the server alive; with tmux's default, killing its only session would
    // end it.
    created(); // keeps the server running
    automation_.afterLookup = [&] {
        // The hook clears itself before killing, so any later lookup in the same call finds
        // nothing changed.
        automation_.afterLookup = nullptr;
        // Kills the tmux session holding the validated tab, between the lookup and the send.
        ASSERT_EQ(tmux({"kill-session", "-t", "$" + std::to_string(session.windowId)}).exitStatus, 0);
    };
    const auto sent = coordinator_.sendCommand(testing::patientCall(), UUID::random(), client_,
                                               SendCommandInput(session.sessionId, "true"));
    ASSERT_FALSE(sent.ok);
    EXPECT_EQ(sent.error->code, ErrorCode::scriptExecutionFailed);
    // Retryable because the failure came before anything was delivered.
    EXPECT_TRUE(sent.error->retryable) << "tmux found no tab to act on: nothing was delivered";
}

/// How the tab a client holds a session id for gives way to a new tab with its tty in its window.
enum class Replacement { window, server };
/// When: before the call, or between the call's lookup of the tab and its action on it.
enum class Moment { beforeCall, afterLookup };
// One value for each coordinator call exercised below.
enum class Tool { command, key, read, focus, capture };

/// What a call answers when its tab gave way between its lookup and its action.
ErrorCode answerAfterLookup(Tool tool) {
    // Read maps to `outputUnavailable` and capture to `screenCaptureUnavailable`. Command, key and
    // focus fall to the default `scriptExecutionFailed`.
    switch (tool) {
    case Tool::read:
        return ErrorCode::outputUnavailable;
    case Tool::capture:
        return ErrorCode::screenCaptureUnavailable;
    default:
        return ErrorCode::scriptExecutionFailed;
    }
}

// For each case, a listed tab "logs" gives way to a new tab "secrets" that reuses its tty and tmux
// session id, either before the call or between its lookup and its action. The call must then
// fail, or, for a placed capture, only picture the old tab. The new tab's history, state and pane
// must show nothing of the call, and the old session id must not come back.
TEST_F(BridgeOverTmux, NothingReachesANewTabThatTookAClosedTabsPlace) {
    struct Case {
        // Used by SCOPED_TRACE to tell the cases apart.
        const char* name;
        Replacement replacement;
        Moment moment;
        Tool tool;
        /// Whether the window has its place on the screen from an earlier capture, old and new alike,
        /// so that a capture reads the screen without giving the window a place first.
        bool placed = false;
        /// Whether the capture draws the screen as its lookup read it with the tab, before the tab gave
        /// way: it then succeeds with a picture of the closed tab, which holds nothing of the new one.
        bool drawnAsLookedUp = false;
    };
    // Nineteen cases. Ten are before the call (each tool under both replacements). Nine are after
    // the lookup: seven with `placed` false and two with `placed` and `drawnAsLookedUp` set.
    const Case cases[] = {
        {"kill-window, command", Replacement::window, Moment::beforeCall, Tool::command},
        {"kill-window, key", Replacement::window, Moment::beforeCall, Tool::key},
        {"kill-window, read", Replacement::window, Moment::beforeCall, Tool::read},
        {"kill-window, focus", Replacement::window, Moment::beforeCall, Tool::focus},
        {"kill-window, capture", Replacement::window, Moment::beforeCall, Tool::capture},
        {"kill-server, command", Replacement::server, Moment::beforeCall, Tool::command},
        {"kill-server, key", Replacement::server, Moment::beforeCall, Tool::key},
        {"kill-server, read", Replacement::server, Moment::beforeCall, Tool::read},
        {"kill-server, focus", Replacement::server, Moment::beforeCall, Tool::focus},
        {"kill-server, capture", Replacement::server, Moment::beforeCall, Tool::capture},
        {"kill-window after the lookup, command", Replacement::window, Moment::afterLookup, Tool::command},
        {"kill-server after the lookup, command", Replacement::server, Moment::afterLookup, Tool::command},
        {"kill-server after the lookup, key", Replacement::server, Moment::afterLookup, Tool::key},
        {"kill-server after the lookup, read", Replacement::server, Moment::afterLookup, Tool::read},
        {"kill-server after the lookup, focus", Replacement::server, Moment::afterLookup, Tool::focus},
        {"kill-window after the lookup, capture", Replacement::window, Moment::afterLookup, Tool::capture},
        {"kill-server after the lookup, capture", Replacement::server, Moment::afterLookup, Tool::capture},
        {"kill-window after the lookup, capture of a placed window", Replacement::window, Moment::afterLookup,
         Tool::capture, true, true},
        {"kill-server after the lookup, capture of a placed window", Replacement::server, Moment::afterLookup,
         Tool::capture, true, true},
    };
    // Lies inside the executor's `temporaryFolder`; any file left here would be a capture the call
    // kept.
    const fs::path captures = environment_.root() / "captures" / "Corvane";
    // Cases in which another process took the freed terminal first, so that no tab reused it.
    std::size_t placesTaken = 0;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Clears the previous case's hook before `kill-server`, so the hook cannot fire during
        // setup.
        automation_.afterLookup = nullptr;
        // Exit status ignored: on the first case no server may be running.
        tmux({"kill-server"});
        // The user's tab "logs", listed by a client.
        if (testCase.replacement == Replacement::window) {
            // In the window case, "logs" is a second window, so killing it later leaves session
            // "work" and the server alive. In the server case it is the only window.
            ASSERT_EQ(newSession({"-d", "-s", "work", "-n", "main"}).exitStatus, 0);
            ASSERT_EQ(tmux({"new-window", "-d", "-t", "work:", "-n", "logs"}).exitStatus, 0);
        } else {
            ASSERT_EQ(newSession({"-d", "-s", "work", "-n", "logs"}).exitStatus, 0);
        }
        // As a capture of the window gives it its place.
        const auto place = [&] {
            // Only placed cases set the `@corvane-slot` user option on session "work", to 0.
            if (testCase.placed) {
                ASSERT_EQ(tmux({"set-option", "-t", "work", "@corvane-slot", "0"}).exitStatus, 0);
            }
        };
        // Called again inside `replace` after a server restart, because session options die with
        // the server.
        place();
        // The listing registers "logs" and gives the session id, tty and window id used throughout
        // the case.
        const auto listed = coordinator_.listSessions(testing::patientCall(), UUID::random(), client_,
                                                      ListSessionsInput(true, true));
        ASSERT_TRUE(listed.ok);
        std::optional<TerminalSession> logs;
        for (const TerminalSession& session : listed.data->sessions) {
            if (session.title == "logs")
                logs = session;
        }
        ASSERT_TRUE(logs);

        // The new tab "secrets" gets the closed tab's tty in the same window.
        std::string pane;
        const auto replace = [&] {
            if (testCase.replacement == Replacement::window) {
                // Closes "logs" and opens "secrets" in the same session. `tmuxLine` keeps only the
                // printed pane id.
                ASSERT_EQ(tmux({"kill-window", "-t", "work:logs"}).exitStatus, 0);
                pane =
                    tmuxLine({"new-window", "-d", "-t", "work:", "-n", "secrets", "-P", "-F", "#{pane_id}"});
            } else {
                ASSERT_EQ(tmux({"kill-server"}).exitStatus, 0);
                // `newSession` retries while the killed server is still ending. The pane id is
                // then trimmed of its newline.
                pane = newSession({"-d", "-s", "work", "-n", "secrets", "-P", "-F", "#{pane_id}"})
                           .standardOutput;
                pane = pane.substr(0, pane.find('\n'));
                place();
            }
            ASSERT_FALSE(pane.empty());
        };
        const auto sameTabPlace = [&] {
            // Compares the new pane's "<tty> $<session id>" with the old tab's tty and window id.
            // A mismatch means another process took the freed tty, and the case proves nothing.
            return tmuxLine({"display-message", "-p", "-t", pane, "#{pane_tty} #{session_id}"}) ==
                   logs->tty + " $" + std::to_string(logs->windowId);
        };
        const auto typed = [&](const std::string& text) {
            // Sends text without Enter; "Enter" and "C-u" go through the same call as tmux key
            // names.
            ASSERT_EQ(tmux({"send-keys", "-t", pane, text}).exitStatus, 0);
        };
        // The new tab's own text and state, which no call may change or hand out.
        const auto prepare = [&] {
            // Puts "secret-11" in the new tab's history, which a read must never return.
            typed("echo secret-$((5+6))");
            typed("Enter");
            waitForLine(pane, "secret-11");
            // Only for the key tool, a command is left typed but unsent. A delivered Return would
            // run it and print "key-7".
            if (testCase.tool == Tool::key)
                typed("echo key-$((3+4))");
        };
        const auto state = [&] {
            // Captures the window's active flag and both user options, so focus or capture changes
            // to the new tab show as a difference.
            return tmuxLine(
                {"display-message", "-p", "-t", pane, "#{window_active} #{@corvane-front} #{@corvane-slot}"});
        };
        std::string stateBefore;
        // Before the call: replace, check the tty was reused, and prepare the new tab. Otherwise,
        // replacement waits for the hook.
        if (testCase.moment == Moment::beforeCall) {
            replace();
            if (!sameTabPlace()) {
                ++placesTaken;
                continue;
            }
            prepare();
            stateBefore = state();
        } else {
            // `replaced` is a mutable copy inside the lambda, so only the first lookup of the call
            // replaces the tab. `stateBefore` is written from inside the call.
            automation_.afterLookup = [&, replaced = false]() mutable {
                if (replaced)
                    return;
                replaced = true;
                replace();
                prepare();
                stateBefore = state();
            };
        }

        std::optional<StructuredError> error;
        std::string readText;
        std::string picture;
        const UUID id = logs->sessionId;
        switch (testCase.tool) {
        case Tool::command:
            error = coordinator_
                        .sendCommand(testing::patientCall(), UUID::random(), client_,
                                     SendCommandInput(id, "echo delivered-$((40+2))"))
                        .error;
            break;
        case Tool::key:
            error = coordinator_
                        .sendKey(testing::patientCall(), UUID::random(), client_,
                                 SendKeyInput(id, TerminalKey::returnKey, 1))
                        .error;
            break;
        case Tool::read: {
            // Reads up to 5000 characters of history, enough to hold the "secret-11" line if the
            // call reached the new tab.
            const auto read = coordinator_.readOutput(testing::patientCall(), UUID::random(), client_,
                                                      ReadOutputInput(id, OutputSource::history, 5000));
            error = read.error;
            if (read.data)
                readText = read.data->text;
            break;
        }
        case Tool::focus:
            error = coordinator_
                        .focusSession(testing::patientCall(), UUID::random(), client_, SessionTargetInput(id))
                        .error;
            break;
        case Tool::capture: {
            const auto captured =
                coordinator_.captureScreen(testing::patientCall(), UUID::random(), client_, SessionTargetInput(id));
            error = captured.error;
            if (captured.data)
                picture = captured.data->imagePath;
            break;
        }
        }
        ASSERT_FALSE(pane.empty());
        // After a lookup-time replacement, tty reuse can only be checked once the call has
        // returned.
        if (testCase.moment == Moment::afterLookup && !sameTabPlace()) {
            ++placesTaken;
            // A capture drawn as its lookup saw the tab leaves its picture, which the next case must not
            // find.
            if (!picture.empty())
                fs::remove(picture);
            continue;
        }

        // A placed capture may still draw the old tab: it must succeed, leave a file, and the file
        // is removed so the folder check below passes.
        if (testCase.drawnAsLookedUp) {
            EXPECT_FALSE(error) << error->message;
            EXPECT_TRUE(fs::exists(picture));
            fs::remove(picture);
        } else {
            EXPECT_TRUE(error) << "the call succeeded";
        }
        if (error && !testCase.drawnAsLookedUp) {
            // A replacement before the call is caught at validation as `sessionStale`. After the
            // lookup, each tool gives its own code.
            EXPECT_EQ(error->code, testCase.moment == Moment::beforeCall ? ErrorCode::sessionStale
                                                                         : answerAfterLookup(testCase.tool))
                << error->message;
        }
        // `readText` stays empty on error, so this fails only if a successful read returned the
        // new tab's text.
        EXPECT_EQ(readText.find("secret-11"), std::string::npos);
        EXPECT_EQ(state(), stateBefore);
        std::error_code noFolder;
        // `is_empty` with an error code: a missing folder sets `noFolder` and counts as empty.
        EXPECT_TRUE(fs::is_empty(captures, noFolder) || noFolder);
        // What reaches the pane after the failed call comes after anything that call delivered.
        typed("C-u");
        typed("echo after-$((1+1))");
        typed("Enter");
        waitForLine(pane, "after-2");
        EXPECT_EQ(paneText(pane).find("delivered-42"), std::string::npos) << paneText(pane);
        EXPECT_EQ(paneText(pane).find("key-7"), std::string::npos) << paneText(pane);
        // The id stays retired: the new tab is listed under an id of its own.
        const auto relisted = coordinator_.listSessions(testing::patientCall(), UUID::random(), client_,
                                                        ListSessionsInput(true, true));
        ASSERT_TRUE(relisted.ok);
        for (const TerminalSession& session : relisted.data->sessions)
            EXPECT_NE(session.sessionId, id);
    }
    // The test is skipped only when every case lost its tty; any case that ran keeps its results.
    if (placesTaken == std::size(cases))
        GTEST_SKIP() << "another process took every freed terminal first";
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

// A command, a read or a capture that fails after its lookup, the server killed in between: one warning
// line with the tool, the request and the cause, as every other failed call leaves.
TEST_F(BridgeOverTmux, ACallThatFailsAfterItsLookupLeavesOneLogLineWithTheToolAndTheRequest) {
    struct Case {
        ToolName tool;
        std::vector<ErrorCode> answers; ///< any of them
        // Runs one tool call with the given request id and session and returns only its error.
        std::function<std::optional<StructuredError>(const UUID& requestId, const UUID& session)> call;
    };
    const Case cases[] = {
        // A server still on its way out fails the command otherwise than one that has gone.
        {ToolName::sendCommand,
         {ErrorCode::terminalNotRunning, ErrorCode::scriptExecutionFailed},
         [&](const UUID& requestId, const UUID& session) {
             return coordinator_
                 .sendCommand(testing::patientCall(), requestId, client_,
                              SendCommandInput(session, "echo private-$((6*8))"))
                 .error;
         }},
        {ToolName::readOutput,
         {ErrorCode::outputUnavailable},
         [&](const UUID& requestId, const UUID& session) {
             return coordinator_
                 .readOutput(testing::patientCall(), requestId, client_,
                             ReadOutputInput(session, OutputSource::history, 100))
                 .error;
         }},
        {ToolName::captureScreen,
         {ErrorCode::screenCaptureUnavailable},
         [&](const UUID& requestId, const UUID& session) {
             return coordinator_
                 .captureScreen(testing::patientCall(), requestId, client_, SessionTargetInput(session))
                 .error;
         }},
    };
    for (const Case& testCase : cases) {
        // The tool's raw value is the name the log line carries.
        const std::string tool(rawValue(testCase.tool));
        SCOPED_TRACE(tool);
        automation_.afterLookup = nullptr;
        const TerminalSession session = created();
        // A first command succeeds before the hook is set, so the session has been used and its
        // output holds "private-42".
        ASSERT_TRUE(coordinator_
                        .sendCommand(testing::patientCall(), UUID::random(), client_,
                                     SendCommandInput(session.sessionId, "echo private-$((6*7))"))
                        .ok);
        // The hook has no guard: every lookup in the call kills the server. `tmux` is static, so
        // the lambda captures nothing.
        automation_.afterLookup = [] { tmux({"kill-server"}); };

        const UUID requestId = UUID::random();
        // Collects the log lines written while it lives, so only this call's lines count.
        const testing::CapturedLog log;
        const std::optional<StructuredError> error = testCase.call(requestId, session.sessionId);
        ASSERT_TRUE(error);
        EXPECT_NE(std::find(testCase.answers.begin(), testCase.answers.end(), error->code),
                  testCase.answers.end())
            << rawValue(error->code);
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << log.text();
        // The expected shape is " warning: <tool> <request id> failed: " followed by the cause.
        EXPECT_NE(lines[0].find(" warning: " + tool + " " + requestId.uuidString() + " failed: "),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("tmux failed: "), std::string::npos) << "the cause: " << lines[0];
        // "private-" would match both the command text ("private-$((6*8))") and the earlier
        // output, so neither may appear in the log.
        EXPECT_EQ(lines[0].find("private-"), std::string::npos) << lines[0];
    }
}

/// The bridge over a tmux that carries out its work and then does not end, when its arguments hold the
/// word the test chose: a paste, keys or a new window that tmux delivered and never answered.
class TmuxThatHangsAfterItsWork : public BridgeOverTmux {
protected:
    // Passes a 4 s `tmuxDeadline`, so a hung tmux call fails by the executor's timeout while the
    // wrapper sleeps 600 s.
    TmuxThatHangsAfterItsWork() : BridgeOverTmux(hungCallLimit) {
        // The wrapper reads the word from the `hang-after` file; a missing file is silenced and
        // leaves the word empty. The wrapper sleeps only when the space-joined arguments contain
        // the word, so an empty file disables hanging.
        testing::wrapTmux(environment_.root() / "bin", "",
                          "word=$(cat '" + hangWord_.string() +
                              "' 2>/dev/null)\n"
                              "if [ -n \"$word\" ]; then case \" $* \" in *\"$word\"*) sleep 600;; esac; fi");
    }
    // Clears the word before the base destructor's `kill-server` runs.
    ~TmuxThatHangsAfterItsWork() override { hangAfter(""); }

    // `std::ofstream` truncates the file; an empty word leaves it empty.
    void hangAfter(const std::string& word) { std::ofstream(hangWord_) << word; }

    /// Long enough for every call that does not hang, even on a slow machine.
    static constexpr std::chrono::milliseconds hungCallLimit{4000};
    // Declared in the derived class, so it is initialized after the base constructor and before
    // this constructor's body uses it.
    const fs::path hangWord_ = environment_.root() / "hang-after";
};

// Each case hangs one tmux subcommand. Hangs after delivery begins must not be answered as
// retryable; hangs during lookup or focus must be.
TEST_F(TmuxThatHangsAfterItsWork, AFailureAfterTheActionBeganIsNotAnsweredAsOneToRetry) {
    struct Case {
        const char* name;
        const char* hangAfter; ///< a word of the tmux call that hangs
        std::function<std::optional<StructuredError>(const TerminalSession&, const fs::path& marker)> call;
        // Whether the error invites a retry.
        bool retryable;
        bool ran; ///< whether the command ran
    };
    // The command touches a marker file, so running it leaves evidence outside the pane.
    const auto command = [&](const TerminalSession& session, const fs::path& marker) {
        return coordinator_
            .sendCommand(testing::patientCall(), UUID::random(), client_,
                         SendCommandInput(session.sessionId, "touch '" + marker.string() + "'"))
            .error;
    };
    // Paste, key and window creation hang after delivery began. The lookup (`list-clients`) and
    // focus (`select-window`) hang before anything was delivered.
    const Case cases[] = {
        {"a command whose paste hung", "paste-buffer", command, false, true},
        {"a key whose sending hung", "send-keys",
         [&](const TerminalSession& session, const fs::path&) {
             return coordinator_
                 .sendKey(testing::patientCall(), UUID::random(), client_,
                          SendKeyInput(session.sessionId, TerminalKey::returnKey, 1))
                 .error;
         },
         false, false},
        {"a window whose creation hung", "new-session",
         [&](const TerminalSession&, const fs::path&) {
             return coordinator_
                 .createSession(testing::patientCall(), UUID::random(), client_,
                                CreateSessionInput(SessionCreationKind::window, std::nullopt))
                 .error;
         },
         false, false},
        // Before the action began: nothing was delivered, and the answer invites a retry as ever.
        {"a command whose lookup hung", "list-clients", command, true, false},
        {"a focus that hung", "select-window",
         [&](const TerminalSession& session, const fs::path&) {
             return coordinator_
                 .focusSession(testing::patientCall(), UUID::random(), client_,
                               SessionTargetInput(session.sessionId))
                 .error;
         },
         true, false},
    };
    int index = 0;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const TerminalSession session = created();
        // A separate marker per case, numbered from 1, so one case's file cannot satisfy another's
        // check.
        const fs::path marker = environment_.root() / ("ran-" + std::to_string(++index));
        hangAfter(testCase.hangAfter);
        const std::optional<StructuredError> error = testCase.call(session, marker);
        // The word is cleared right after the call, so the next `created()` and the checks run
        // unhung.
        hangAfter("");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, ErrorCode::scriptExecutionFailed);
        EXPECT_EQ(error->retryable, testCase.retryable);
        if (testCase.retryable) {
            EXPECT_EQ(error->recoverySuggestion, "Check Terminal.app and automation permission, then retry.");
        } else {
            EXPECT_EQ(error->recoverySuggestion, mayHaveRunSuggestion);
        }
        if (testCase.ran) {
            // The pasted command runs in the shell on its own time, so the marker is polled for up
            // to 60 s.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(fs::exists(marker)) << "the command ran all the same";
        } else {
            // Checked at once: a command never pasted or run leaves no marker.
            EXPECT_FALSE(fs::exists(marker));
        }
    }
}

// What a user checks to learn what a client did to the terminal: a command that may have run is in the
// history on the disk by the time it is answered, so that a kill right after the answer keeps it.
TEST_F(TmuxThatHangsAfterItsWork, ACommandThatMayHaveRunIsInTheSavedHistoryWhenItIsAnswered) {
    PrivacyRetentionSettings settings;
    // Both settings are saved before the call, so the failed request is stored with its command
    // body.
    settings.persistentHistoryEnabled = true;
    settings.storeCommandBody = true;
    settingsStore_.save(settings);
    const TerminalSession session = created();
    const UUID requestId = UUID::random();
    // The paste hangs after the text reached the pane, so the answer is the may-have-run
    // suggestion.
    hangAfter("paste-buffer");
    const auto result =
        coordinator_.sendCommand(testing::patientCall(), requestId, client_, SendCommandInput(session.sessionId, "echo kept"));
    hangAfter("");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->recoverySuggestion, mayHaveRunSuggestion);

    // A fresh store over the same file proves the record is on disk, not only in the live store's
    // memory.
    const std::vector<MCPRequestRecord> saved = HistoryStore(historyStore_.filePath(), currentDate).load();
    const auto record = std::find_if(saved.begin(), saved.end(),
                                     [&](const auto& each) { return each.requestId == requestId; });
    ASSERT_NE(record, saved.end());
    EXPECT_EQ(record->status, RequestStatus::failed);
    // The stored error equals the one answered, and the body is kept as sent.
    EXPECT_EQ(record->error, result.error);
    EXPECT_EQ(record->commandBody, "echo kept");
}

} // namespace
} // namespace corvane
