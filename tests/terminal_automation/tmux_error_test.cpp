// How tmux's failures are read: one table of tmux's error texts, checked against the classifier
// itself and against the terminal script that acts on it, through its status and other handlers.

#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_core/session_registry.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/session_creation_kind.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/uuid.hpp"
#include "support/call_bounds.hpp"
#include "support/captured_log.hpp"
#include "support/failure_of.hpp"
#include "support/private_environment.hpp"
#include "terminal_automation/lua_script_executor.hpp"
#include "terminal_automation/terminal_script_source.hpp"
#include "terminal_automation/tmux_error.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::failureOf;

struct TmuxFailure {
    const char* standardError;
    std::int64_t code;
};

const TmuxFailure failures[] = {
    // No server: a stale socket, a missing one, one that refuses.
    {"no server running on /tmp/tmux-1000/default\n", -600},
    {"error connecting to /tmp/tmux-1000/default (No such file or directory)\n", -600},
    {"error connecting to /tmp/tmux-1000/default (Connection refused)\n", -600},
    // A server the user may not use.
    {"error connecting to /tmp/tmux-0/default (Permission denied)\n", -1743},
    {"access not allowed\n", -1743},
    // The session, window or pane is gone.
    {"can't find session: $7\n", -1728},
    {"can't find pane: %12\n", -1728},
    {"session not found: work\n", -1728},
    // No session at all to act in.
    {"no current target\n", -1728},
    // A missing file that is not the server's socket says nothing about the server.
    {"couldn't create directory /run/user/1000/tmux-1000 (No such file or directory)\n", -2700},
    {"couldn't set working directory (Connection refused)\n", -2700},
    {"directory /tmp/tmux-1000 has unsafe permissions\n", -2700},
    {"lost server\n", -2700},
    {"", -2700},
};

TEST(TmuxErrorCode, EachTextOfTmuxStandsForOneCode) {
    for (const TmuxFailure& failure : failures) {
        EXPECT_EQ(tmuxErrorCode(failure.standardError), failure.code) << failure.standardError;
    }
}

/// A tmux on PATH that fails with the text in `reason` on its standard error, whatever it is asked.
class FailingTmux : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path bin = environment_.root() / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "tmux") << "#!/bin/sh\ncat '" << reason_.string() << "' >&2\nexit 1\n";
        fs::permissions(bin / "tmux", fs::perms::owner_all);
        ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    }

    void failWith(const std::string& text) { std::ofstream(reason_, std::ios::binary) << text; }

    testing::PrivateEnvironment environment_;
    const fs::path reason_ = environment_.root() / "reason";
};

// The status handler reads tmux's "no server" as a terminal that does not run, and every other text as
// the error it stands for, as every other handler reads it.
TEST_F(FailingTmux, TheStatusAndEveryOtherHandlerReadEachTextAlike) {
    LuaScriptExecutor executor(scriptSource(CORVANE_TERMINAL_SCRIPT), currentDate);
    // A tab as its lookup found it before tmux began to fail.
    const FoundTab foundBefore{TerminalTabSnapshot("/dev/pts/1", 1, 1, 1, "", false, true, "4021.1765630000.@1"),
                               TmuxPlace{"4021 1765630000", "@1", "$1", "%1", ""}};
    for (const TmuxFailure& failure : failures) {
        SCOPED_TRACE(failure.standardError);
        failWith(failure.standardError);
        const bool running = failure.code != -600;

        if (running) {
            EXPECT_EQ(failureOf([&] { executor.status(); }).code, failure.code);
        } else {
            EXPECT_EQ(executor.status(), TerminalRuntimeStatus(false, 0, AutomationPermission::unknown));
        }
        const PlatformError listing = failureOf([&] { executor.listSessions(testing::patientCall()); });
        EXPECT_EQ(listing.domain, "Corvane.AppleScript");
        EXPECT_EQ(listing.code, failure.code);
        EXPECT_EQ(failureOf([&] { executor.findTabs(testing::patientCall(), "/dev/pts/1"); }).code, failure.code);
        EXPECT_EQ(failureOf([&] { executor.sendCommand(testing::patientCall(), "ls", foundBefore, false); }).code,
                  failure.code);
    }
}

// The bridge over a tmux that fails: each failed tool leaves one warning naming the tool, the request
// and tmux's own message, and nothing of the command.
TEST_F(FailingTmux, EachFailedToolLeavesOneLogLineWithTmuxsOwnMessage) {
    const std::string message = "server exited unexpectedly";
    failWith(message + "\n");
    LuaScriptExecutor executor(scriptSource(CORVANE_TERMINAL_SCRIPT), currentDate);
    SessionRegistry registry(UUID::random(), currentDate);
    BridgeOperationState operationState;
    RequestRecorder recorder(currentDate);
    PrivacySettingsStore settingsStore(environment_.root() / "data" / "settings.json", currentDate);
    HistoryStore historyStore(environment_.root() / "data" / "history.json", currentDate);
    BridgeCoordinator coordinator(executor, registry, operationState, recorder, settingsStore, historyStore,
                                  currentDate);
    const ClientIdentitySummary client("test client");
    const UUID session =
        registry.registerCreated(TerminalTabSnapshot("/dev/pts/7", 3, 1, 1, "shell", false, true)).sessionId;
    const std::string command = "echo never-in-the-log";

    struct Call {
        ToolName tool;
        std::function<bool(const UUID&)> run; ///< whether the tool answered ok
    };
    const Call calls[] = {
        {ToolName::listSessions,
         [&](const UUID& id) {
             return coordinator
                 .listSessions(testing::patientCall(), id, client, ListSessionsInput(true, true))
                 .ok;
         }},
        {ToolName::createSession,
         [&](const UUID& id) {
             return coordinator
                 .createSession(testing::patientCall(), id, client,
                                CreateSessionInput(SessionCreationKind::window, std::nullopt))
                 .ok;
         }},
        {ToolName::sendCommand,
         [&](const UUID& id) {
             return coordinator
                 .sendCommand(testing::patientCall(), id, client, SendCommandInput(session, command))
                 .ok;
         }},
        {ToolName::sendKey,
         [&](const UUID& id) {
             return coordinator
                 .sendKey(testing::patientCall(), id, client,
                          SendKeyInput(session, TerminalKey::returnKey, 1))
                 .ok;
         }},
        {ToolName::focusSession,
         [&](const UUID& id) {
             return coordinator.focusSession(testing::patientCall(), id, client, SessionTargetInput(session))
                 .ok;
         }},
    };
    for (const Call& call : calls) {
        const std::string tool(rawValue(call.tool));
        SCOPED_TRACE(tool);
        const testing::CapturedLog log;
        const UUID requestId = UUID::random();
        EXPECT_FALSE(call.run(requestId));
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << log.text();
        EXPECT_NE(lines[0].find(" warning: " + tool + " " + requestId.uuidString() + " failed: "),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("tmux failed: " + message), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("never-in-the-log"), std::string::npos) << lines[0];
    }
}

} // namespace
} // namespace corvane
