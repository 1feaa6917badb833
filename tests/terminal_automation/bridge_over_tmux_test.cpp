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
#include "bridge_models/session_creation_kind.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/uuid.hpp"
#include "platform/child_process.hpp"
#include "support/private_environment.hpp"
#include "terminal_automation/lua_script_executor.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;

/// The script executor, with a hook that runs right after each lookup of a tab by its tty: the moment
/// between a session's validation and the action on it.
class HookedExecutor final : public TerminalAutomating {
public:
    using TerminalAutomating::sendCommand;
    using TerminalAutomating::sendKey;

    explicit HookedExecutor(LuaScriptExecutor& executor) : executor_(executor) {}

    std::function<void()> afterLookup;

    TerminalRuntimeStatus status() override { return executor_.status(); }
    std::vector<TerminalTabSnapshot> listSessions() override { return executor_.listSessions(); }
    std::vector<TerminalTabSnapshot> tabsWithTTY(const std::string& tty) override {
        auto tabs = executor_.tabsWithTTY(tty);
        if (afterLookup)
            afterLookup();
        return tabs;
    }
    TerminalTabSnapshot createWindow() override { return executor_.createWindow(); }
    void sendCommand(const std::string& command, const std::string& tty, std::int64_t windowId,
                     bool allowBusy) override {
        executor_.sendCommand(command, tty, windowId, allowBusy);
    }
    void sendKey(TerminalKey key, std::int64_t repeatCount, const std::string& tty, std::int64_t windowId,
                 bool allowBusy) override {
        executor_.sendKey(key, repeatCount, tty, windowId, allowBusy);
    }
    TerminalOutput readOutput(OutputSource source, std::int64_t maxCharacters, const std::string& tty,
                              std::int64_t windowId) override {
        return executor_.readOutput(source, maxCharacters, tty, windowId);
    }
    TerminalScreenCapture captureScreen(const std::string& tty, std::int64_t windowId) override {
        return executor_.captureScreen(tty, windowId);
    }
    void focus(const std::string& tty, std::int64_t windowId) override { executor_.focus(tty, windowId); }

private:
    LuaScriptExecutor& executor_;
};

class BridgeOverTmux : public ::testing::Test {
protected:
    BridgeOverTmux() {
        fs::create_directory(environment_.root() / "home");
        ::setenv("HOME", (environment_.root() / "home").c_str(), 1);
        ::setenv("SHELL", "/bin/sh", 1);
    }

    ~BridgeOverTmux() override { tmux({"kill-server"}); }

    static ChildProcessResult tmux(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"tmux"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runChildProcess(argv, std::nullopt, std::chrono::seconds(30));
    }

    TerminalSession created() {
        const auto result = coordinator_.createSession(
            UUID::random(), client_, CreateSessionInput(SessionCreationKind::window, std::nullopt));
        EXPECT_TRUE(result.ok) << (result.error ? result.error->message : "");
        return result.data ? result.data->session : TerminalSession();
    }

    testing::PrivateEnvironment environment_;
    LuaScriptExecutor executor_{LuaScriptExecutor::scriptSource(CORVANE_TERMINAL_SCRIPT)};
    HookedExecutor automation_{executor_};
    SessionRegistry registry_{UUID::random(), currentDate};
    BridgeOperationState operationState_;
    RequestRecorder recorder_{currentDate};
    PrivacySettingsStore settingsStore_{environment_.root() / "data" / "settings.json"};
    HistoryStore historyStore_{environment_.root() / "data" / "history.json"};
    BridgeCoordinator coordinator_{automation_,    registry_,     operationState_, recorder_,
                                   settingsStore_, historyStore_, currentDate};
    ClientIdentitySummary client_{"test client"};
};

TEST_F(BridgeOverTmux, ASessionCreatedRightAfterATabClosedIsUsable) {
    const TerminalSession first = created();
    // A second tab in the first window, registered by a listing, then closed.
    const std::string window = std::string("$").append(std::to_string(first.windowId));
    const std::string secondTab =
        tmux({"new-window", "-d", "-P", "-F", "#{window_id}", "-t", window + ":"}).standardOutput;
    ASSERT_FALSE(secondTab.empty());
    const auto listed = coordinator_.listSessions(UUID::random(), client_, ListSessionsInput(true, true));
    ASSERT_TRUE(listed.ok);
    ASSERT_EQ(listed.data->sessions.size(), 2u);
    std::string closedTTY;
    for (const TerminalSession& session : listed.data->sessions) {
        if (session.tty != first.tty) {
            closedTTY = session.tty;
        }
    }
    ASSERT_EQ(tmux({"kill-window", "-t", secondTab.substr(0, secondTab.find('\n'))}).exitStatus, 0);

    const TerminalSession second = created();
    if (second.tty != closedTTY) {
        GTEST_SKIP() << "another process took the freed terminal (" << closedTTY << ") first";
    }
    EXPECT_NE(second.windowId, first.windowId);

    const auto sent =
        coordinator_.sendCommand(UUID::random(), client_, SendCommandInput(second.sessionId, "true"));
    EXPECT_TRUE(sent.ok) << (sent.error ? sent.error->message : "");
    EXPECT_EQ(registry_.session(second.sessionId).windowId, second.windowId);
}

TEST_F(BridgeOverTmux, AServerWithoutAnySessionListsNoSessions) {
    ASSERT_EQ(
        tmux({"-f", "/dev/null", "start-server", ";", "set-option", "-g", "exit-empty", "off"}).exitStatus,
        0);
    const auto listed = coordinator_.listSessions(UUID::random(), client_, ListSessionsInput(true, true));
    ASSERT_TRUE(listed.ok) << (listed.error ? listed.error->message : "");
    EXPECT_TRUE(listed.data->sessions.empty());
}

TEST_F(BridgeOverTmux, ACommandForATabThatMovedAfterItsValidationIsNotDelivered) {
    const TerminalSession session = created();
    const TerminalSession other = created();
    const std::string window = "$" + std::to_string(session.windowId);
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

    const auto sent = coordinator_.sendCommand(
        UUID::random(), client_, SendCommandInput(session.sessionId, "echo delivered-$((40+2))"));
    ASSERT_TRUE(moved);
    ASSERT_FALSE(sent.ok);
    EXPECT_EQ(sent.error->code, ErrorCode::scriptExecutionFailed);

    // What reaches the pane after the failed call comes after anything that call delivered.
    ASSERT_EQ(tmux({"send-keys", "-t", pane, "echo after-$((1+1))", "Enter"}).exitStatus, 0);
    const auto paneText = [&] { return tmux({"capture-pane", "-p", "-t", pane}).standardOutput; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (paneText().find("after-2\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(paneText().find("after-2\n"), std::string::npos) << paneText();
    EXPECT_EQ(paneText().find("delivered-42"), std::string::npos) << paneText();
}

} // namespace
} // namespace corvane
