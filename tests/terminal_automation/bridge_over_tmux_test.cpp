// The bridge core over the terminal script and a real tmux server of the test's own: what a client sees
// when tabs come and go.

#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_core/session_registry.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/session_creation_kind.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/uuid.hpp"
#include "platform/child_process.hpp"
#include "terminal_automation/lua_script_executor.hpp"
#include "terminal_automation/private_environment.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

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
    SessionRegistry registry_{UUID::random()};
    BridgeOperationState operationState_;
    RequestRecorder recorder_;
    PrivacySettingsStore settingsStore_{environment_.root() / "data" / "settings.json"};
    HistoryStore historyStore_{environment_.root() / "data" / "history.json"};
    BridgeCoordinator coordinator_{executor_, registry_,      operationState_,
                                   recorder_, settingsStore_, historyStore_};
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

} // namespace
} // namespace corvane
