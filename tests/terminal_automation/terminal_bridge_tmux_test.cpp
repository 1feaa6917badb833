// The terminal script against a real tmux server of the test's own (private TMUX_TMPDIR), through
// the executor as the bridge uses it.

#include "bridge_models/caught_failure.hpp"
#include "capture_protocol/screen_reading.hpp"
#include "capture_protocol/virtual_screen.hpp"
#include "platform/child_process.hpp"
#include "support/call_bounds.hpp"
#include "support/failure_of.hpp"
#include "support/found_tab.hpp"
#include "support/fake_capture_program.hpp"
#include "support/fake_clock.hpp"
#include "support/hanging_tmux.hpp"
#include "support/open_files.hpp"
#include "support/private_environment.hpp"
#include "support/wrapped_tmux.hpp"
#include "terminal_automation/lua_script_executor.hpp"
#include "terminal_automation/terminal_script_source.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::failureOf;
using namespace std::chrono_literals;

/// Generous: the tests wait for the terminal, never for a fixed time.
constexpr auto patience = 60s;

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

std::string fileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class TerminalBridgeTmux : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(environment_.root() / "home");
        ::setenv("HOME", (environment_.root() / "home").c_str(), 1);
        ::setenv("SHELL", "/bin/bash", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::setenv("PS1", "$ ", 1);
        LuaScriptExecutorOptions options;
        options.captureTool = capture_.program;
        options.temporaryFolder = environment_.root() / "captures";
        executor_ =
            std::make_unique<LuaScriptExecutor>(scriptSource(CORVANE_TERMINAL_SCRIPT), currentDate, options);
    }

    void TearDown() override {
        // Only the server of this test's own TMUX_TMPDIR.
        tmux({"kill-server"});
    }

    static ChildProcessResult tmux(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"tmux"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runChildProcess(argv);
    }

    std::optional<TerminalTabSnapshot> tabWithTty(const std::string& tty) {
        for (const TerminalTabSnapshot& tab : executor_->listSessions(testing::patientCall())) {
            if (tab.tty == tty) {
                return tab;
            }
        }
        return std::nullopt;
    }

    /// The tabs that a lookup of `tty` finds, as listed.
    std::vector<TerminalTabSnapshot> tabsWithTTY(const std::string& tty) {
        std::vector<TerminalTabSnapshot> tabs;
        for (const FoundTab& found : executor_->findTabs(testing::patientCall(), tty))
            tabs.push_back(found.tab);
        return tabs;
    }

    TerminalTabSnapshot idleWindow() {
        const TerminalTabSnapshot tab = executor_->createWindow(testing::patientCall());
        EXPECT_TRUE(eventually([&] {
            const auto current = tabWithTty(tab.tty);
            return current && !current->busy && !screen(tab).empty();
        })) << "the shell never became idle";
        return tab;
    }

    std::string screen(const TerminalTabSnapshot& tab) {
        return executor_
            ->readOutput(testing::patientCall(), OutputSource::visible, 50000, testing::foundTab(*executor_, tab))
            .text;
    }

    /// A tab whose foreground program writes every byte it receives, untouched, into `file`.
    TerminalTabSnapshot rawReceiver(const fs::path& file) {
        const TerminalTabSnapshot tab = idleWindow();
        executor_->sendCommand(testing::patientCall(), "stty raw -echo; cat > '" + file.string() + "'",
                               testing::foundTab(*executor_, tab), false);
        EXPECT_TRUE(eventually([&] { return tabWithTty(tab.tty)->busy && fs::exists(file); }));
        return tab;
    }

    testing::PrivateEnvironment environment_;
    const testing::FakeCaptureProgram capture_{environment_.root() / "fake-capture",
                                               environment_.root() / "capture-request",
                                               environment_.root() / "capture-starts"};
    /// The test's tmux server's process.
    static pid_t serverProcess() {
        return static_cast<pid_t>(std::stol(tmux({"display-message", "-p", "#{pid}"}).standardOutput));
    }

    /// Puts a tmux on PATH that notes each of its runs as a line of the file it gives.
    fs::path countTmuxRuns() {
        const fs::path runs = environment_.root() / "tmux-runs";
        testing::wrapTmux(environment_.root() / "bin", "echo run >> '" + runs.string() + "'", "");
        return runs;
    }

    std::unique_ptr<LuaScriptExecutor> executor_;
};

TEST_F(TerminalBridgeTmux, NoServerMeansNotRunningAndTabHandlersFailWithMinus600) {
    EXPECT_EQ(executor_->status(), TerminalRuntimeStatus(false, 0, AutomationPermission::unknown));
    EXPECT_EQ(failureOf([&] { executor_->listSessions(testing::patientCall()); }).code, -600);
    EXPECT_EQ(failureOf([&] { executor_->findTabs(testing::patientCall(), "/dev/pts/0"); }).code, -600);
    EXPECT_EQ(failureOf([&] { executor_->findTabs(testing::patientCall(), "/dev/pts/0", 0); }).code, -600);

    // A tab found before its server went away.
    const FoundTab found = testing::foundTab(*executor_, idleWindow());
    tmux({"kill-server"});
    ASSERT_TRUE(eventually([] { return tmux({"list-sessions"}).exitStatus != 0; }));
    const std::function<void()> actions[] = {
        [&] { executor_->sendCommand(testing::patientCall(), "ls", found, false); },
        [&] { executor_->sendKey(testing::patientCall(), TerminalKey::tab, 1, found, false); },
        [&] { executor_->readOutput(testing::patientCall(), OutputSource::visible, 10, found); },
        [&] { executor_->focus(testing::patientCall(), found); },
        [&] { executor_->captureScreen(testing::patientCall(), found); },
    };
    for (const auto& action : actions)
        EXPECT_EQ(failureOf(action).code, -600);
    EXPECT_EQ(tmux({"list-sessions"}).exitStatus, 1) << "no handler started a server";
}

TEST_F(TerminalBridgeTmux, SocketTheUserMayNotUseIsTheRefusedAutomation) {
    for (const std::string reason :
         {"error connecting to /tmp/tmux-0/default (Permission denied)", "access not allowed"}) {
        const fs::path bin = environment_.root() / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "tmux") << "#!/bin/sh\necho '" << reason << "' >&2\nexit 1\n";
        fs::permissions(bin / "tmux", fs::perms::owner_all);
        ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);

        EXPECT_EQ(failureOf([&] { executor_->status(); }).code, -1743) << reason;
        EXPECT_EQ(failureOf([&] { executor_->listSessions(testing::patientCall()); }).code, -1743) << reason;
        EXPECT_EQ(failureOf([&] { executor_->findTabs(testing::patientCall(), "/dev/pts/1"); }).code, -1743)
            << reason;
        // A tab as its lookup found it before tmux began to refuse.
        const FoundTab found{TerminalTabSnapshot("/dev/pts/1", 0, 1, 1, "", false, true, "4021.1765630000.@0"),
                             TmuxPlace{"4021 1765630000", "@0", "$0", "%0", ""}};
        EXPECT_EQ(failureOf([&] { executor_->sendCommand(testing::patientCall(), "ls", found, false); }).code, -1743)
            << reason;
    }
}

TEST_F(TerminalBridgeTmux, CreateWindowStartsTheServerAndListsTheNewTab) {
    const TerminalTabSnapshot created = idleWindow();
    EXPECT_EQ(created.tty.rfind("/dev/pts/", 0), 0u) << created.tty;
    EXPECT_EQ(created.windowIndex, 1);
    EXPECT_EQ(created.tabIndex, 1);
    EXPECT_TRUE(created.selected);
    EXPECT_FALSE(created.title.empty());

    const auto sessionId = tmux({"list-sessions", "-F", "#{session_id}"}).standardOutput;
    EXPECT_EQ(sessionId, "$" + std::to_string(created.windowId) + "\n");

    const std::vector<TerminalTabSnapshot> tabs = executor_->listSessions(testing::patientCall());
    ASSERT_EQ(tabs.size(), 1u);
    // The title is the window name, which tmux renames after the running program in its own time.
    EXPECT_EQ(tabs[0], TerminalTabSnapshot(created.tty, created.windowId, 1, 1, tabs[0].title, false, true));
    EXPECT_EQ(executor_->status(), TerminalRuntimeStatus(true, 1, AutomationPermission::granted));
}

TEST_F(TerminalBridgeTmux, ANewWindowIsHandedOutOnceItsShellRuns) {
    // A program that is no shell runs first and only then becomes one, as tmux's child does.
    const fs::path slowShell = environment_.root() / "slow-shell";
    std::ofstream(slowShell)
        << "#!/usr/bin/perl\nselect(undef, undef, undef, 0.4);\nexec '/bin/bash', @ARGV;\n";
    fs::permissions(slowShell, fs::perms::owner_all);
    ::setenv("SHELL", slowShell.c_str(), 1);
    const TerminalTabSnapshot tab = executor_->createWindow(testing::patientCall());
    ::setenv("SHELL", "/bin/bash", 1);

    EXPECT_FALSE(tab.busy);
    EXPECT_FALSE(tabWithTty(tab.tty)->busy);
}

TEST_F(TerminalBridgeTmux, TypedCommandRunsAndItsOutputIsReadBack) {
    const TerminalTabSnapshot tab = idleWindow();
    executor_->sendCommand(testing::patientCall(), "echo corvane-$((6*7))", testing::foundTab(*executor_, tab), false);
    EXPECT_TRUE(eventually([&] { return screen(tab).find("corvane-42") != std::string::npos; }))
        << screen(tab);
}

TEST_F(TerminalBridgeTmux, HostileTextArrivesByteForByteFollowedByEnter) {
    const fs::path received = environment_.root() / "received";
    const TerminalTabSnapshot tab = rawReceiver(received);

    std::string hostile =
        "-rf 'single' \"double\" $(touch pwned) `touch pwned` $HOME \\ caf\xC3\xA9 \xF0\x9F\x87\xAB\xF0"
        "\x9F\x87\xB7 e\xCC\x81\nsecond line\ttab ; # trailing;";
    const std::string markers = "\x1b[201~echo escaped\r\x1b[200~";
    std::string text;
    while (text.size() < 60 * 1024) {
        text += hostile + "\n";
    }
    text += hostile;
    const std::string sent = markers + text + markers;

    executor_->sendCommand(testing::patientCall(), sent, testing::foundTab(*executor_, tab), true);
    const std::string expected = "echo escaped\r" + text + "echo escaped\r" + "\r";
    EXPECT_TRUE(eventually([&] { return fs::file_size(received) >= expected.size(); }));
    const std::string arrived = fileText(received);
    EXPECT_EQ(arrived.size(), expected.size());
    EXPECT_TRUE(arrived == expected) << "the text was changed on its way";
    EXPECT_FALSE(fs::exists(environment_.root() / "home" / "pwned"));
}

TEST_F(TerminalBridgeTmux, BracketedPasteMarkersCannotEndThePasteEarly) {
    const TerminalTabSnapshot tab = idleWindow();
    const fs::path proof = environment_.root() / "ran-early";
    // Were the end marker kept, bash would run the touch as typed input; without it the whole text is
    // one pasted line that ends in a comment.
    executor_->sendCommand(testing::patientCall(),
                           "# \x1b[201~touch '" + proof.string() + "'\x1b[200~ still a comment",
                           testing::foundTab(*executor_, tab), false);
    executor_->sendCommand(testing::patientCall(), "echo after-$((1+1))", testing::foundTab(*executor_, tab), false);
    EXPECT_TRUE(eventually([&] { return screen(tab).find("after-2") != std::string::npos; }));
    EXPECT_FALSE(fs::exists(proof));
}

TEST_F(TerminalBridgeTmux, CommandMadeOnlyOfPasteMarkersStillPressesEnter) {
    const fs::path received = environment_.root() / "received";
    const TerminalTabSnapshot tab = rawReceiver(received);
    executor_->sendCommand(testing::patientCall(), "\x1b[200~\x1b[201~", testing::foundTab(*executor_, tab), true);
    executor_->sendCommand(testing::patientCall(), "x", testing::foundTab(*executor_, tab), true);
    EXPECT_TRUE(eventually([&] { return fs::file_size(received) >= 3; }));
    EXPECT_EQ(fileText(received), "\rx\r");
}

TEST_F(TerminalBridgeTmux, KeysArriveAsTheTerminalSendsThem) {
    const fs::path received = environment_.root() / "keys";
    const TerminalTabSnapshot tab = idleWindow();
    executor_->sendCommand(testing::patientCall(), "stty raw -echo; cat -vT > '" + received.string() + "'",
                           testing::foundTab(*executor_, tab), false);
    EXPECT_TRUE(eventually([&] { return tabWithTty(tab.tty)->busy && fs::exists(received); }));

    const std::pair<TerminalKey, std::int64_t> presses[] = {
        {TerminalKey::upArrow, 3},    {TerminalKey::downArrow, 1},     {TerminalKey::leftArrow, 1},
        {TerminalKey::rightArrow, 1}, {TerminalKey::escape, 1},        {TerminalKey::tab, 2},
        {TerminalKey::deleteKey, 1},  {TerminalKey::forwardDelete, 1}, {TerminalKey::home, 1},
        {TerminalKey::end, 1},        {TerminalKey::pageUp, 1},        {TerminalKey::pageDown, 1},
        {TerminalKey::returnKey, 1},
    };
    for (const auto& [key, count] : presses) {
        executor_->sendKey(testing::patientCall(), key, count, testing::foundTab(*executor_, tab), true);
    }
    const std::string expected = "^[[A^[[A^[[A^[[B^[[D^[[C^[^I^I^?^[[3~^[[1~^[[4~^[[5~^[[6~^M";
    EXPECT_TRUE(eventually([&] { return fileText(received).size() >= expected.size(); }));
    EXPECT_EQ(fileText(received), expected);
}

TEST_F(TerminalBridgeTmux, FocusBringsTheWindowToTheFrontAndSelectsTheTab) {
    const TerminalTabSnapshot first = idleWindow();
    const TerminalTabSnapshot second = idleWindow();
    EXPECT_EQ(tabWithTty(second.tty)->windowIndex, 1);
    EXPECT_EQ(tabWithTty(first.tty)->windowIndex, 2);

    // A second tab in the first window, made current by tmux itself.
    ASSERT_EQ(tmux({"new-window", "-t", "$" + std::to_string(first.windowId)}).exitStatus, 0);
    const std::vector<TerminalTabSnapshot> before = executor_->listSessions(testing::patientCall());
    ASSERT_EQ(before.size(), 3u);
    const TerminalTabSnapshot added = before[2];
    EXPECT_EQ(added.windowId, first.windowId);
    EXPECT_EQ(added.tabIndex, 2);
    EXPECT_TRUE(added.selected);
    EXPECT_FALSE(tabWithTty(first.tty)->selected);

    executor_->focus(testing::patientCall(), testing::foundTab(*executor_, first));
    const std::vector<TerminalTabSnapshot> after = executor_->listSessions(testing::patientCall());
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].tty, first.tty);
    EXPECT_EQ(after[0].windowIndex, 1);
    EXPECT_TRUE(after[0].selected);
    EXPECT_FALSE(tabWithTty(added.tty)->selected);
    EXPECT_EQ(tabWithTty(second.tty)->windowIndex, 2);

    // Sending a key focuses its tab first.
    executor_->sendKey(testing::patientCall(), TerminalKey::end, 1, testing::foundTab(*executor_, added), false);
    EXPECT_TRUE(tabWithTty(added.tty)->selected);
    EXPECT_FALSE(tabWithTty(first.tty)->selected);
    executor_->sendKey(testing::patientCall(), TerminalKey::end, 1, testing::foundTab(*executor_, second), false);
    EXPECT_EQ(tabWithTty(second.tty)->windowIndex, 1);
}

// The window order is the bridge's own stamp, dated by the executor's clock: a window made or focused
// through the bridge carries the clock's date, and the later date stands in front whenever it was made.
TEST_F(TerminalBridgeTmux, TheWindowOrderIsStampedWithTheDateOfTheExecutorsClock) {
    // Dates long after any activity that tmux notes, so that only the stamps decide the order.
    const Date year2100 = Date(std::chrono::seconds(4102444800));
    FakeClock clock(year2100);
    LuaScriptExecutorOptions options;
    options.captureTool = capture_.program;
    options.temporaryFolder = environment_.root() / "captures";
    LuaScriptExecutor stamped(scriptSource(CORVANE_TERMINAL_SCRIPT), clock.clock(), options);
    const auto stamp = [](const TerminalTabSnapshot& tab) {
        return tmux({"show-options", "-v", "-t", "$" + std::to_string(tab.windowId), "@corvane-front"})
            .standardOutput;
    };
    const auto windowIndex = [&](const TerminalTabSnapshot& tab) {
        for (const TerminalTabSnapshot& listed : stamped.listSessions(testing::patientCall()))
            if (listed.tty == tab.tty)
                return listed.windowIndex;
        return std::int64_t{0};
    };

    const TerminalTabSnapshot first = stamped.createWindow(testing::patientCall());
    EXPECT_EQ(stamp(first), "4102444800000000\n");
    clock.set(year2100 - 1h);
    const TerminalTabSnapshot second = stamped.createWindow(testing::patientCall());
    EXPECT_EQ(stamp(second), "4102441200000000\n");
    EXPECT_EQ(windowIndex(first), 1) << "the later date, though made first";
    EXPECT_EQ(windowIndex(second), 2);

    clock.set(year2100 + 1h);
    stamped.focus(testing::patientCall(), testing::foundTab(stamped, second));
    EXPECT_EQ(stamp(second), "4102448400000000\n");
    EXPECT_EQ(windowIndex(second), 1);
    EXPECT_EQ(windowIndex(first), 2);
}

TEST_F(TerminalBridgeTmux, BusyTabsAreToldFromIdleOnes) {
    const TerminalTabSnapshot idle = idleWindow();
    const TerminalTabSnapshot sleeping = idleWindow();
    executor_->sendCommand(testing::patientCall(), "sleep 600", testing::foundTab(*executor_, sleeping), false);
    EXPECT_TRUE(eventually([&] { return tabWithTty(sleeping.tty)->busy; }));

    ASSERT_EQ(tmux({"new-session", "-d", "sleep", "600"}).exitStatus, 0);
    std::optional<TerminalTabSnapshot> program;
    for (const TerminalTabSnapshot& tab : executor_->listSessions(testing::patientCall())) {
        if (tab.tty != idle.tty && tab.tty != sleeping.tty) {
            program = tab;
        }
    }
    ASSERT_TRUE(program.has_value());
    EXPECT_TRUE(eventually([&] { return tabWithTty(program->tty)->busy; }));
    EXPECT_FALSE(tabWithTty(idle.tty)->busy);
}

// The tmux package lists tmux among the login shells, and a new window's process is tmux itself until
// it starts the window's shell: such a tab is not yet idle. A tmux client running in a window stands
// for that moment here, as long as the test needs.
TEST_F(TerminalBridgeTmux, ATabWhoseProcessIsTmuxIsBusyThoughTmuxIsListedAsALoginShell) {
    const auto line = [](std::string text) { return text.substr(0, text.find('\n')); };
    const fs::path tmuxProgram =
        fs::canonical(line(runChildProcess({"sh", "-c", "command -v tmux"}).standardOutput));
    if (fileText("/etc/shells").find(tmuxProgram.string() + "\n") == std::string::npos) {
        GTEST_SKIP() << "this machine does not list " << tmuxProgram << " among its login shells";
    }
    const ChildProcessResult started =
        tmux({"new-session", "-d", "-P", "-F", "#{pane_pid}", "env", "-u", "TMUX", "tmux", "-L",
              "corvane-nested", "-f", "/dev/null", "new-session"});
    ASSERT_EQ(started.exitStatus, 0);
    const fs::path program = fs::path("/proc") / line(started.standardOutput) / "exe";
    // Once the client's own server answers, the window's process is the client, and the server can be
    // ended.
    EXPECT_TRUE(eventually([&] {
        std::error_code error;
        return fs::read_symlink(program, error) == tmuxProgram &&
               runChildProcess({"tmux", "-L", "corvane-nested", "has-session"}).exitStatus == 0;
    })) << "the window never ran tmux";

    const std::vector<TerminalTabSnapshot> tabs = executor_->listSessions(testing::patientCall());
    runChildProcess({"tmux", "-L", "corvane-nested", "kill-server"});
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_TRUE(tabs[0].busy);
}

TEST_F(TerminalBridgeTmux, HistoryHoldsTheScrollbackAndTheCountCoversTheWholeText) {
    const TerminalTabSnapshot tab = idleWindow();
    executor_->sendCommand(testing::patientCall(),
                           "for i in $(seq 1 200); do echo \"line-$i-\xC3\xA9\"; done; echo finished",
                           testing::foundTab(*executor_, tab), false);
    EXPECT_TRUE(eventually([&] { return screen(tab).find("\nfinished") != std::string::npos; }));

    const TerminalOutput visible = executor_->readOutput(testing::patientCall(), OutputSource::visible, 50000,
                                                         testing::foundTab(*executor_, tab));
    EXPECT_EQ(visible.text.find("line-1-"), std::string::npos);
    EXPECT_LE(std::count(visible.text.begin(), visible.text.end(), '\n'), 23);

    const TerminalOutput history = executor_->readOutput(testing::patientCall(), OutputSource::history, 50000,
                                                         testing::foundTab(*executor_, tab));
    EXPECT_EQ(history.source, OutputSource::history);
    EXPECT_NE(history.text.find("line-1-\xC3\xA9\n"), std::string::npos);
    EXPECT_NE(history.text.find("line-200-\xC3\xA9\n"), std::string::npos);

    const TerminalOutput cut = executor_->readOutput(testing::patientCall(), OutputSource::history, 12,
                                                     testing::foundTab(*executor_, tab));
    EXPECT_EQ(cut.originalCharacterCount, history.originalCharacterCount);
    EXPECT_GT(cut.originalCharacterCount, 200 * 10);
    EXPECT_LT(cut.text.size(), 24u);
    EXPECT_EQ(history.text.substr(history.text.size() - cut.text.size()), cut.text);
}

TEST_F(TerminalBridgeTmux, TitlesComeFromThePaneOrElseTheWindowName) {
    const TerminalTabSnapshot tab = idleWindow();
    // The pane title starts as the host name, so the window name (after the running program) shows.
    EXPECT_TRUE(eventually([&] { return tabWithTty(tab.tty)->title == "bash"; }))
        << tabWithTty(tab.tty)->title;
    ASSERT_EQ(
        tmux({"rename-window", "-t", "$" + std::to_string(tab.windowId), "build \xE2\x9C\x93"}).exitStatus,
        0);
    EXPECT_EQ(tabWithTty(tab.tty)->title, "build \xE2\x9C\x93");
    // Whole also where the application runs in a locale that is not UTF-8.
    ::setenv("LC_ALL", "C", 1);
    const std::optional<TerminalTabSnapshot> listed = tabWithTty(tab.tty);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->title, "build \xE2\x9C\x93");
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ASSERT_EQ(tmux({"select-pane", "-t", "$" + std::to_string(tab.windowId), "-T", "my editor"}).exitStatus,
              0);
    EXPECT_EQ(tabWithTty(tab.tty)->title, "my editor");
}

TEST_F(TerminalBridgeTmux, WindowSharedByGroupedSessionsIsListedOnce) {
    const TerminalTabSnapshot tab = idleWindow();
    ASSERT_EQ(tmux({"new-session", "-d", "-t", "$" + std::to_string(tab.windowId)}).exitStatus, 0);
    const std::vector<TerminalTabSnapshot> tabs = executor_->listSessions(testing::patientCall());
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].tty, tab.tty);
}

TEST_F(TerminalBridgeTmux, FocusActsInTheSessionThatListsASharedWindow) {
    // The first window gets a second tab of its own, and its first tab is linked into a later session,
    // which tmux itself would prefer for the shared window.
    const TerminalTabSnapshot shared = idleWindow();
    const std::string first = "$" + std::to_string(shared.windowId);
    ASSERT_EQ(tmux({"new-window", "-t", first}).exitStatus, 0);
    const auto line = [](std::string text) { return text.substr(0, text.find('\n')); };
    const std::string sharedWindow =
        line(tmux({"display-message", "-p", "-t", first + ":^", "#{window_id}"}).standardOutput);
    const std::string later = line(tmux({"new-session", "-d", "-P", "-F", "#{session_id}"}).standardOutput);
    ASSERT_EQ(tmux({"link-window", "-d", "-s", sharedWindow, "-t", later + ":"}).exitStatus, 0);

    std::optional<TerminalTabSnapshot> own;
    for (const TerminalTabSnapshot& tab : executor_->listSessions(testing::patientCall())) {
        if (tab.windowId == shared.windowId && tab.tty != shared.tty) {
            own = tab;
        }
    }
    ASSERT_TRUE(own.has_value());
    executor_->focus(testing::patientCall(), testing::foundTab(*executor_, *own));
    ASSERT_EQ(tabWithTty(shared.tty)->windowId, shared.windowId) << "listed under the front session";
    EXPECT_FALSE(tabWithTty(shared.tty)->selected);

    executor_->focus(testing::patientCall(), testing::foundTab(*executor_, shared));
    const std::vector<TerminalTabSnapshot> tabs = executor_->listSessions(testing::patientCall());
    EXPECT_EQ(std::count_if(tabs.begin(), tabs.end(), [&](const auto& tab) { return tab.tty == shared.tty; }),
              1);
    EXPECT_EQ(tabWithTty(shared.tty)->windowIndex, 1);
    EXPECT_TRUE(tabWithTty(shared.tty)->selected);
    EXPECT_FALSE(tabWithTty(own->tty)->selected);
}

TEST_F(TerminalBridgeTmux, UnknownTabFailsWithMinus1728) {
    const TerminalTabSnapshot tab = idleWindow();
    // No lookup finds a tab where there is none.
    EXPECT_TRUE(executor_->findTabs(testing::patientCall(), "/dev/pts/999").empty());
    EXPECT_TRUE(executor_->findTabs(testing::patientCall(), "").empty());
    for (const FoundTab& found : executor_->findTabs(testing::patientCall(), tab.tty))
        EXPECT_NE(found.tab.windowId, tab.windowId + 1);

    // A tab that closes after its lookup, while the server goes on.
    const FoundTab found = testing::foundTab(*executor_, tab);
    const TerminalTabSnapshot kept = idleWindow();
    ASSERT_EQ(tmux({"kill-session", "-t", "$" + std::to_string(tab.windowId)}).exitStatus, 0);
    EXPECT_EQ(failureOf([&] { executor_->focus(testing::patientCall(), found); }).code, -1728);
    EXPECT_EQ(failureOf([&] { executor_->sendCommand(testing::patientCall(), "ls", found, false); }).code, -1728);
    EXPECT_EQ(failureOf([&] { executor_->readOutput(testing::patientCall(), OutputSource::visible, 5, found); }).code,
              -1728);

    ASSERT_EQ(tmux({"kill-session", "-t", "$" + std::to_string(kept.windowId)}).exitStatus, 0);
    // The server leaves on its own time once its last window has gone.
    EXPECT_TRUE(eventually([&] {
        try {
            return !executor_->status().running;
        } catch (const PlatformError&) {
            return false; // a server on its way out
        }
    }));
    EXPECT_EQ(failureOf([&] { executor_->focus(testing::patientCall(), found); }).code, -600);
}

TEST_F(TerminalBridgeTmux, ACaptureHandsTheProgramTheScreenReadWithItsBounds) {
    capture_.write();
    const TerminalTabSnapshot tab = idleWindow();
    const TerminalTabSnapshot other = idleWindow();
    const std::string window = "$" + std::to_string(tab.windowId);
    std::istringstream where(
        tmux({"display-message", "-p", "-t", window, "#{pid} #{start_time} #{window_id}"}).standardOutput);
    screen_reading::TabIdentity identity;
    std::string windowId;
    where >> identity.serverPid >> identity.serverStarted >> windowId;
    identity.tmuxWindow = std::stoll(windowId.substr(1));
    const auto handedOver = [&](const FoundTab& found) {
        executor_->captureScreen(testing::patientCall(), found);
        const capture_exchange::Request request = capture_.lastRequest();
        EXPECT_EQ(request.window, tab.windowId) << "the capture names its window";
        EXPECT_EQ(request.tab, identity) << "and the tab it has to hold";
        return request.reading;
    };

    // The window's first capture gives it its slot, which the reading made before does not show.
    EXPECT_FALSE(handedOver(testing::foundTab(*executor_, tab)));

    const std::optional<screen_reading::ScreenReading> reading = handedOver(testing::foundTab(*executor_, tab));
    ASSERT_TRUE(reading);
    EXPECT_NE(reading->listing.find("S0 " + window + " "), std::string::npos) << reading->listing;
    EXPECT_EQ(reading->paneId + "\n",
              tmux({"display-message", "-p", "-t", window, "#{pane_id}"}).standardOutput);
    EXPECT_EQ(reading->paneText, tmux({"capture-pane", "-p", "-e", "-N", "-t", window}).standardOutput);
    EXPECT_TRUE(screen_reading::holdsTab(*reading, identity)) << reading->windowTabs;

    // A lookup of another tab before it changes nothing: the capture reads the window of its tab.
    const FoundTab found = testing::foundTab(*executor_, tab);
    ASSERT_EQ(executor_->findTabs(testing::patientCall(), other.tty).size(), 1u);
    const std::optional<screen_reading::ScreenReading> again = handedOver(found);
    ASSERT_TRUE(again);
    EXPECT_NE(again->listing.find("S0 " + window + " "), std::string::npos) << again->listing;

    // A lookup for the capture reads the screen with the tabs and hands it to the capture of its tab.
    const FoundTab forCapture = testing::foundTab(*executor_, tab, tab.windowId);
    EXPECT_EQ(forCapture.tab, testing::foundTab(*executor_, tab).tab);
    EXPECT_EQ(forCapture.place, found.place);
    ASSERT_TRUE(forCapture.capture);
    executor_->captureScreen(testing::patientCall(), forCapture);
    const capture_exchange::Request prepared = capture_.lastRequest();
    EXPECT_EQ(prepared.tab, identity);
    ASSERT_TRUE(prepared.reading);
    EXPECT_EQ(prepared.reading->paneText,
              tmux({"capture-pane", "-p", "-e", "-N", "-t", window}).standardOutput);
    EXPECT_TRUE(screen_reading::holdsTab(*prepared.reading, identity));
    // For another window, the lookup reads no screen.
    EXPECT_FALSE(testing::foundTab(*executor_, tab, other.windowId).capture);
}

TEST_F(TerminalBridgeTmux, CaptureBoundsGiveEachWindowASlotOfItsOwn) {
    capture_.write();
    const auto rectangleOf = [&](const TerminalTabSnapshot& tab) {
        const TerminalScreenCapture capture =
            executor_->captureScreen(testing::patientCall(), testing::foundTab(*executor_, tab));
        EXPECT_TRUE(fs::exists(capture.imagePath));
        return capture_.lastRequest().rect;
    };
    const auto expected = [](long long slot, int columns, int rows) {
        return *virtual_screen::windowArea(slot, columns, rows);
    };
    const auto resize = [&](const TerminalTabSnapshot& tab, int columns, int rows) {
        ASSERT_EQ(tmux({"resize-window", "-t", "$" + std::to_string(tab.windowId), "-x",
                        std::to_string(columns), "-y", std::to_string(rows)})
                      .exitStatus,
                  0);
    };
    const TerminalTabSnapshot first = idleWindow();
    const TerminalTabSnapshot second = idleWindow();
    // Wider than 819 columns: windows once overlapped their neighbours from there on.
    resize(first, 1000, 30);
    resize(second, 100, 30);

    EXPECT_EQ(rectangleOf(second), expected(0, 100, 30)) << "slots go by first capture, not by session id";
    EXPECT_EQ(rectangleOf(first), expected(1, 1000, 30));
    EXPECT_EQ(rectangleOf(second), expected(0, 100, 30)) << "a window keeps its slot";

    // A slot that another window holds (a copied option) is not shared: the window gets a free one.
    ASSERT_EQ(
        tmux({"set-option", "-t", "$" + std::to_string(first.windowId), "@corvane-slot", "0"}).exitStatus, 0);
    EXPECT_EQ(rectangleOf(first), expected(1, 1000, 30));
    ASSERT_EQ(
        tmux({"set-option", "-t", "$" + std::to_string(first.windowId), "@corvane-slot", "0"}).exitStatus, 0);
    EXPECT_EQ(rectangleOf(second), expected(1, 100, 30));
    EXPECT_EQ(rectangleOf(first), expected(0, 1000, 30));

    // The slot of a closed window is free again.
    ASSERT_EQ(tmux({"kill-session", "-t", "$" + std::to_string(first.windowId)}).exitStatus, 0);
    const TerminalTabSnapshot third = idleWindow();
    resize(third, 80, 24);
    EXPECT_EQ(rectangleOf(third), expected(0, 80, 24));
}

TEST_F(TerminalBridgeTmux, NewWindowsStartInTheHomeFolder) {
    // The application's own folder is somewhere else entirely.
    const fs::path started = fs::current_path();
    fs::current_path(environment_.root());
    for (const std::string name : {"home", "odd #{session_name} home"}) {
        const fs::path home = environment_.root() / name;
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        const TerminalTabSnapshot tab = executor_->createWindow(testing::patientCall());
        const std::string path =
            tmux({"display-message", "-p", "-t", std::string("$").append(std::to_string(tab.windowId)),
                  "#{pane_current_path}"})
                .standardOutput;
        EXPECT_EQ(path, home.string() + "\n") << name;
    }
    fs::current_path(started);
}

/// The process of a tmux server, stopped (SIGSTOP) while the object lives: every tmux call hangs.
class StoppedServer {
public:
    explicit StoppedServer(pid_t server) : server_(server) { EXPECT_EQ(::kill(server_, SIGSTOP), 0); }
    ~StoppedServer() { ::kill(server_, SIGCONT); }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;

private:
    pid_t server_;
};

TEST_F(TerminalBridgeTmux, AHungServerFailsTheCallInsteadOfHoldingEveryOneAfterIt) {
    const TerminalTabSnapshot tab = idleWindow();
    const pid_t server = serverProcess();
    LuaScriptExecutorOptions options;
    options.tmuxDeadline = 300ms;
    LuaScriptExecutor impatient(scriptSource(CORVANE_TERMINAL_SCRIPT), currentDate, options);
    const FoundTab found = testing::foundTab(impatient, tab);

    const StoppedServer stopped(server);
    const auto started = std::chrono::steady_clock::now();
    const PlatformError expected("Corvane.AppleScript", -2700, "Terminal AppleScript operation failed.");
    EXPECT_EQ(failureOf([&] { impatient.listSessions(testing::patientCall()); }), expected);
    EXPECT_EQ(failureOf([&] {
                  impatient.sendCommand(testing::patientCall(), "true", found, false);
              }),
              expected);
    // The status is a call of the executor's own, whose limit is the tmux deadline.
    EXPECT_EQ(testing::callEndOf([&] { impatient.status(); }), CallEndedError::Reason::pastLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - started, patience) << "each call ends at its deadline";

    ::kill(server, SIGCONT);
    EXPECT_TRUE(eventually([&] {
        try {
            return !impatient.listSessions(testing::patientCall()).empty();
        } catch (const PlatformError&) {
            return false;
        }
    }));
}

/// The failure an operation ends with, as the log shows it with its cause; a test failure when it does
/// not fail.
std::string failureText(const std::function<void()>& operation) {
    try {
        operation();
    } catch (...) {
        return describeCaughtFailure();
    }
    ADD_FAILURE() << "the operation did not fail";
    return {};
}

/// The lines of a file.
std::size_t lineCount(const fs::path& path) {
    std::ifstream file(path);
    std::size_t count = 0;
    for (std::string line; std::getline(file, line);)
        ++count;
    return count;
}

// Three reads of a tab behind a server that hangs, each with a limit of its own far shorter than the tmux
// deadline: the first one's tmux is killed at its call's end, and the two that wait behind it are
// answered by their own limit, whether they were still waiting or had begun to read.
TEST_F(TerminalBridgeTmux, CallsWaitingBehindAHungServerAreAnsweredByTheirOwnLimit) {
    const FoundTab found = testing::foundTab(*executor_, idleWindow());
    const pid_t server = serverProcess();
    const fs::path runs = countTmuxRuns();
    LuaScriptExecutorOptions options;
    options.tmuxDeadline = 30s;
    LuaScriptExecutor impatient(scriptSource(CORVANE_TERMINAL_SCRIPT), currentDate, options);
    struct Answer {
        std::string failure;
        std::chrono::steady_clock::duration took{};
    };
    const auto read = [&](Answer& answer) {
        const auto started = std::chrono::steady_clock::now();
        answer.failure = failureText([&] {
            impatient.readOutput(CallBound::startingNow(2s), OutputSource::visible, 100, found);
        });
        answer.took = std::chrono::steady_clock::now() - started;
    };

    const StoppedServer stopped(server);
    Answer answers[3];
    std::thread running([&] { read(answers[0]); });
    ASSERT_TRUE(eventually([&] { return lineCount(runs) >= 1; }));
    std::thread second([&] { read(answers[1]); });
    std::thread third([&] { read(answers[2]); });
    running.join();
    second.join();
    third.join();

    EXPECT_NE(answers[0].failure.find("tmux was killed when the operation's time was over"),
              std::string::npos)
        << answers[0].failure;
    for (const Answer& answer : answers) {
        EXPECT_NE(answer.failure.find("the call's time limit passed before it acted"), std::string::npos)
            << answer.failure;
        EXPECT_EQ(answer.failure.find("did not end in time"), std::string::npos) << answer.failure;
        EXPECT_LT(answer.took, options.tmuxDeadline / 2) << "a call is answered by its own limit";
    }
}

/// Puts a tmux on PATH that notes each run whose arguments hold `pattern` as a line of `noted`, then
/// sleeps for ten minutes when `hangs` exists.
void hangTmuxAt(const fs::path& bin, const std::string& pattern, const fs::path& noted,
                const fs::path& hangs) {
    testing::wrapTmux(bin,
                      "case \"$*\" in *" + pattern + "*) echo run >> '" + noted.string() + "'; [ -e '" +
                          hangs.string() + "' ] && sleep 600;; esac",
                      "");
}

// A call's lookup and its action share the call's one limit: another call that takes the terminal between
// them, and hangs in its paste, holds the action up only for what is left of the call, not for a limit
// of its own.
TEST_F(TerminalBridgeTmux, ALookupAndItsActionShareOneLimit) {
    const TerminalTabSnapshot tab = idleWindow();
    const fs::path pastes = environment_.root() / "pastes";
    const fs::path hangs = environment_.root() / "hangs";
    hangTmuxAt(environment_.root() / "bin", "paste-buffer", pastes, hangs);
    LuaScriptExecutorOptions options;
    options.tmuxDeadline = 30s;
    LuaScriptExecutor executor(scriptSource(CORVANE_TERMINAL_SCRIPT), currentDate, options);

    const auto started = std::chrono::steady_clock::now();
    const CallBound call = CallBound::startingNow(2s);
    const std::vector<FoundTab> found = executor.findTabs(call, tab.tty);
    ASSERT_EQ(found.size(), 1u);
    std::ofstream(hangs).put('\n');
    std::thread hung([&] {
        failureText([&] { executor.sendCommand(testing::patientCall(), "echo hung", found[0], false); });
    });
    ASSERT_TRUE(eventually([&] { return lineCount(pastes) >= 1; })) << "the other call began its paste";

    EXPECT_EQ(testing::callEndOf([&] {
                  executor.sendCommand(call, "echo late", found[0], false);
              }),
              CallEndedError::Reason::pastLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - started, options.tmuxDeadline / 2);
    executor.close(); // stops the hung paste
    hung.join();
    EXPECT_EQ(lineCount(pastes), 1u) << "only the hung call reached its paste";
}

// A call whose caller gives up before its acting step never acts: not once it gets its turn after a hung
// call, and not when it is cancelled between the read that finds its tab and the paste.
TEST_F(TerminalBridgeTmux, ACallCancelledBeforeItsActingStepNeverReachesIt) {
    const TerminalTabSnapshot tab = idleWindow();
    const fs::path pastes = environment_.root() / "pastes";
    const fs::path hangs = environment_.root() / "hangs";
    hangTmuxAt(environment_.root() / "bin", "paste-buffer", pastes, hangs);
    const fs::path cancelled = environment_.root() / "cancelled";
    const CallBound cancellable = CallBound::startingNow(30s, [&] { return fs::exists(cancelled); });

    {
        SCOPED_TRACE("cancelled while it waits for its turn");
        LuaScriptExecutor executor(scriptSource(CORVANE_TERMINAL_SCRIPT), currentDate);
        const FoundTab found = testing::foundTab(executor, tab);
        std::ofstream(hangs).put('\n');
        std::thread hung([&] {
            failureText([&] {
                executor.sendCommand(CallBound::startingNow(3s), "echo hung", found, false);
            });
        });
        ASSERT_TRUE(eventually([&] { return lineCount(pastes) >= 1; }));
        fs::remove(hangs);
        std::optional<CallEndedError::Reason> ended;
        std::thread waiting([&] {
            ended = testing::callEndOf(
                [&] { executor.sendCommand(cancellable, "echo cancelled", found, false); });
        });
        std::this_thread::sleep_for(300ms); // the call waits behind the hung one
        std::ofstream(cancelled).put('\n');
        waiting.join();
        executor.close(); // stops the hung paste
        hung.join();
        EXPECT_EQ(ended, CallEndedError::Reason::cancelled);
        EXPECT_EQ(lineCount(pastes), 1u) << "the cancelled call reached its paste";
    }
    {
        SCOPED_TRACE("cancelled after the read that found its tab");
        fs::remove(cancelled);
        fs::remove(pastes);
        // The read that finds the tab cancels the call; the paste comes after it.
        testing::wrapTmux(environment_.root() / "bin2",
                          "case \"$*\" in *list-panes*) touch '" + cancelled.string() + "';; esac", "");
        LuaScriptExecutor executor(scriptSource(CORVANE_TERMINAL_SCRIPT), currentDate);
        EXPECT_EQ(testing::callEndOf([&] {
                      const std::vector<FoundTab> found = executor.findTabs(cancellable, tab.tty);
                      executor.sendCommand(cancellable, "echo cancelled", found.at(0), false);
                  }),
                  CallEndedError::Reason::cancelled);
        EXPECT_TRUE(fs::exists(cancelled)) << "the call read its tab";
        EXPECT_EQ(lineCount(pastes), 0u) << "the cancelled call reached its paste";
    }
}

// Closing the executor, as the application does when it quits: the running call's tmux is stopped, the
// calls that wait fail at once without running, and so does every later one.
TEST_F(TerminalBridgeTmux, ClosingStopsTheRunningTmuxAndFailsTheWaitingCallsWithoutRunningThem) {
    const FoundTab found = testing::foundTab(*executor_, idleWindow());
    const pid_t server = serverProcess();
    const fs::path runs = countTmuxRuns();
    LuaScriptExecutorOptions options;
    options.tmuxDeadline = 600s;
    LuaScriptExecutor patient(scriptSource(CORVANE_TERMINAL_SCRIPT), currentDate, options);

    const StoppedServer stopped(server);
    std::string running;
    std::thread command([&] {
        running = failureText([&] {
            patient.sendCommand(testing::patientCall(), "true", found, false);
        });
    });
    ASSERT_TRUE(eventually([&] { return lineCount(runs) >= 1; }));
    std::string waiting[2];
    std::thread read([&] {
        waiting[0] = failureText([&] {
            patient.readOutput(testing::patientCall(), OutputSource::visible, 100, found);
        });
    });
    std::thread listing(
        [&] { waiting[1] = failureText([&] { patient.listSessions(testing::patientCall()); }); });
    patient.close();
    command.join();
    read.join();
    listing.join();

    EXPECT_NE(running.find("tmux was stopped: the application is quitting"), std::string::npos) << running;
    for (const std::string& failure : waiting)
        EXPECT_NE(failure.find("the application is quitting; the operation did not run"), std::string::npos)
            << failure;
    EXPECT_NE(failureText([&] {
                  patient.focus(testing::patientCall(), found);
              }).find("did not run"),
              std::string::npos);
    EXPECT_EQ(lineCount(runs), 1u) << "only the call that was running ran tmux";
}

// A capture whose program's tmux hangs, ended by closing the executor (as the application does when it
// quits) or by the capture's deadline: the capture fails, and no process it started is left, however deep.
TEST_F(TerminalBridgeTmux, ACaptureEndedEarlyLeavesNoProcessOfItsOwnBehind) {
    struct Case {
        const char* name;
        bool closed; ///< else the deadline ends it
        std::string failure;
    };
    const Case cases[] = {
        {"closed", true, "the capture program was stopped: the application is quitting"},
        {"deadline", false, "the capture program did not end in time and was killed"},
    };
    for (const Case& test : cases) {
        // A new window, which its capture places on the screen: the program then reads the screen itself.
        const FoundTab found = testing::foundTab(*executor_, idleWindow());
        const testing::HangingTmux hung(environment_.root() / test.name, "capture-pane",
                                        CORVANE_CAPTURE_PROGRAM);
        LuaScriptExecutorOptions options;
        options.captureTool = CORVANE_CAPTURE_PROGRAM;
        options.temporaryFolder = environment_.root() / "captures";
        // Long enough that a loaded machine still reaches the program's tmux before it passes.
        options.captureDeadline = test.closed ? 600s : 3s;
        LuaScriptExecutor ending(scriptSource(CORVANE_TERMINAL_SCRIPT), currentDate, options);
        std::string failure;
        std::thread capture(
            [&] { failure = failureText([&] { ending.captureScreen(testing::patientCall(), found); }); });
        if (test.closed) {
            hung.waitUntilHung();
            ending.close();
        }
        capture.join();

        EXPECT_NE(failure.find(test.failure), std::string::npos) << failure;
        ASSERT_EQ(hung.hungProcesses().size(), 2u) << test.name << ": the program's tmux was never reached";
        EXPECT_TRUE(hung.allEnd(5s)) << test.name << ": the program's tmux, or what it started, is left";
    }
}

TEST_F(TerminalBridgeTmux, ALookupByTtyDescribesEachTabAsTheFullListingDoes) {
    const TerminalTabSnapshot first = idleWindow();
    const TerminalTabSnapshot second = idleWindow();
    ASSERT_EQ(
        tmux({"new-window", "-d", "-t", "$" + std::to_string(first.windowId), "sleep", "600"}).exitStatus, 0);
    ASSERT_EQ(tmux({"split-window", "-d", "-t", "$" + std::to_string(second.windowId)}).exitStatus, 0);
    EXPECT_TRUE(eventually([&] { return executor_->listSessions(testing::patientCall()).size() == 3; }));

    const std::vector<TerminalTabSnapshot> all = executor_->listSessions(testing::patientCall());
    ASSERT_EQ(all.size(), 3u);
    bool sawBusy = false;
    for (const TerminalTabSnapshot& tab : all) {
        EXPECT_EQ(tabsWithTTY(tab.tty),
                  std::vector<TerminalTabSnapshot>{tab})
            << tab.tty;
        sawBusy = sawBusy || tab.busy;
    }
    EXPECT_TRUE(sawBusy);

    // A tty no tab has, or text that is no device path, finds nothing and breaks nothing.
    for (const std::string tty : {"/dev/pts/999", "/dev/pts/1},x", "#{pane_tty}", ""}) {
        EXPECT_TRUE(tabsWithTTY(tty).empty()) << tty;
    }
}

TEST_F(TerminalBridgeTmux, ATabKeepsItsIdentityAndTheNextTabInItsPlaceHasAnother) {
    const auto onlyTab = [&](const std::string& window) {
        const std::string tty = tmux({"display-message", "-p", "-t", window, "#{pane_tty}"}).standardOutput;
        const auto found = tabWithTty(tty.substr(0, tty.find('\n')));
        EXPECT_TRUE(found) << window;
        return found.value_or(TerminalTabSnapshot());
    };
    ASSERT_EQ(tmux({"new-session", "-d", "-s", "work", "-n", "main"}).exitStatus, 0);
    ASSERT_EQ(tmux({"new-window", "-d", "-t", "work:", "-n", "logs"}).exitStatus, 0);
    const TerminalTabSnapshot main = onlyTab("work:main");
    const TerminalTabSnapshot logs = onlyTab("work:logs");
    EXPECT_FALSE(logs.identity.empty());
    EXPECT_NE(logs.identity, main.identity);
    EXPECT_EQ(onlyTab("work:logs").identity, logs.identity);
    ASSERT_EQ(tabsWithTTY(logs.tty).size(), 1u);
    EXPECT_EQ(tabsWithTTY(logs.tty)[0].identity, logs.identity);
    EXPECT_FALSE(executor_->createWindow(testing::patientCall()).identity.empty());

    // A new window in the same session, on the same tty if no other process took it meanwhile.
    ASSERT_EQ(tmux({"kill-window", "-t", "work:logs"}).exitStatus, 0);
    ASSERT_EQ(tmux({"new-window", "-d", "-t", "work:", "-n", "secrets"}).exitStatus, 0);
    const TerminalTabSnapshot secrets = onlyTab("work:secrets");
    EXPECT_EQ(secrets.windowId, logs.windowId);
    EXPECT_NE(secrets.identity, logs.identity);

    // A new server numbers its sessions, windows and panes from 0 again.
    ASSERT_EQ(tmux({"kill-server"}).exitStatus, 0);
    ASSERT_TRUE(eventually([&] {
        return tmux({"new-session", "-d", "-s", "work", "-n", "main"}).exitStatus == 0;
    }));
    const TerminalTabSnapshot next = onlyTab("work:main");
    EXPECT_EQ(next.windowId, main.windowId);
    EXPECT_NE(next.identity, main.identity);
}

TEST_F(TerminalBridgeTmux, AnActionReachesOnlyTheTabItsLookupFoundNotTheNextOneInItsPlace) {
    ASSERT_EQ(tmux({"new-session", "-d", "-s", "work", "-n", "main"}).exitStatus, 0);
    std::string tty;
    std::vector<FoundTab> found;
    std::string pane;
    // Other processes may take a freed terminal first: the tab is replaced until one reuses it.
    for (int attempt = 0; attempt < 10 && pane.empty(); ++attempt) {
        ASSERT_EQ(tmux({"new-window", "-d", "-t", "work:", "-n", "logs"}).exitStatus, 0);
        tty = tmux({"display-message", "-p", "-t", "work:logs", "#{pane_tty}"}).standardOutput;
        tty = tty.substr(0, tty.find('\n'));
        found = executor_->findTabs(testing::patientCall(), tty);
        ASSERT_EQ(found.size(), 1u);
        // A status call in between: the script holds nothing of what the lookup read.
        executor_->status();
        ASSERT_EQ(tmux({"kill-window", "-t", "work:logs"}).exitStatus, 0);
        const std::string next =
            tmux({"new-window", "-d", "-t", "work:", "-n", "secrets", "-P", "-F", "#{pane_id} #{pane_tty}"})
                .standardOutput;
        if (next.substr(next.find(' ') + 1) == tty + "\n") {
            pane = next.substr(0, next.find(' '));
        } else {
            ASSERT_EQ(tmux({"kill-window", "-t", "work:secrets"}).exitStatus, 0);
        }
    }
    if (pane.empty()) {
        GTEST_SKIP() << "other processes took every freed terminal first";
    }

    EXPECT_EQ(failureOf([&] {
                  executor_->sendCommand(testing::patientCall(), "echo delivered-$((40+2))", found[0], false);
              }).code,
              -1728);
    // What reaches the pane after the failed call comes after anything that call delivered.
    ASSERT_EQ(tmux({"send-keys", "-t", pane, "echo after-$((1+1))", "Enter"}).exitStatus, 0);
    const auto paneText = [&] { return tmux({"capture-pane", "-p", "-t", pane}).standardOutput; };
    EXPECT_TRUE(eventually([&] { return paneText().find("after-2\n") != std::string::npos; })) << paneText();
    EXPECT_EQ(paneText().find("delivered-42"), std::string::npos) << paneText();
}

TEST_F(TerminalBridgeTmux, AnActionAfterALookupReachesOnlyTheTabItNames) {
    const TerminalTabSnapshot looked = idleWindow();
    const TerminalTabSnapshot other = idleWindow();
    const FoundTab lookedUp = testing::foundTab(*executor_, looked);
    const FoundTab otherLookedUp = testing::foundTab(*executor_, other);
    executor_->sendCommand(testing::patientCall(), "echo reached-other", otherLookedUp, false);
    EXPECT_TRUE(eventually([&] { return screen(other).find("reached-other\n") != std::string::npos; }));
    EXPECT_EQ(screen(looked).find("reached-other"), std::string::npos);

    // The tab found by a lookup closes before the action: the action fails as for any tab that is gone.
    ASSERT_EQ(tmux({"kill-session", "-t", "$" + std::to_string(looked.windowId)}).exitStatus, 0);
    ASSERT_EQ(tabsWithTTY(looked.tty).size(), 0u);
    EXPECT_EQ(failureOf([&] { executor_->sendCommand(testing::patientCall(), "ls", lookedUp, false); }).code,
              -1728);
    ASSERT_EQ(tmux({"kill-session", "-t", "$" + std::to_string(other.windowId)}).exitStatus, 0);
    EXPECT_NE(failureOf([&] { executor_->focus(testing::patientCall(), otherLookedUp); }).code, 0);
}

TEST_F(TerminalBridgeTmux, AnActionFailsWhenItsTabMovedOrWasSplitAfterItsLookup) {
    struct Change {
        const char* name;
        std::function<std::vector<std::string>(const std::string& window, const std::string& other)> tmux;
    };
    const Change changes[] = {
        // The tab's tmux window goes over to another session: the same pane, in another window.
        {"moved to another window",
         [](const std::string& window, const std::string& other) {
             return std::vector<std::string>{"move-window", "-s", window + ":", "-t", other + ":"};
         }},
        // A new pane becomes the shown one: the looked-up pane is no longer the tab.
        {"split",
         [](const std::string& window, const std::string&) {
             return std::vector<std::string>{"split-window", "-t", window + ":"};
         }},
    };
    struct Action {
        const char* name;
        std::string typed; ///< typed into the tab beforehand, without Enter
        std::function<void(const FoundTab&)> call;
    };
    const Action actions[] = {
        {"command", "",
         [&](const FoundTab& tab) {
             executor_->sendCommand(testing::patientCall(), "echo delivered-$((40+2))", tab, false);
         }},
        // A Return that arrived would run the typed line.
        {"key", "echo delivered-$((40+2))",
         [&](const FoundTab& tab) {
             executor_->sendKey(testing::patientCall(), TerminalKey::returnKey, 1, tab, false);
         }},
        {"read", "",
         [&](const FoundTab& tab) {
             executor_->readOutput(testing::patientCall(), OutputSource::visible, 100, tab);
         }},
        {"focus", "", [&](const FoundTab& tab) { executor_->focus(testing::patientCall(), tab); }},
    };
    for (const Change& change : changes) {
        for (const Action& action : actions) {
            SCOPED_TRACE(std::string(change.name) + ", " + action.name);
            const TerminalTabSnapshot tab = idleWindow();
            const TerminalTabSnapshot other = idleWindow();
            const std::string window = "$" + std::to_string(tab.windowId);
            // The looked-up pane by its own id, wherever it goes.
            std::string pane =
                tmux({"display-message", "-p", "-t", window + ":", "#{pane_id}"}).standardOutput;
            pane = pane.substr(0, pane.find('\n'));
            const auto paneText = [&] { return tmux({"capture-pane", "-p", "-t", pane}).standardOutput; };
            if (!action.typed.empty()) {
                ASSERT_EQ(tmux({"send-keys", "-t", pane, "-l", action.typed}).exitStatus, 0);
            }

            const FoundTab found = testing::foundTab(*executor_, tab);
            ASSERT_EQ(tmux(change.tmux(window, "$" + std::to_string(other.windowId))).exitStatus, 0);
            EXPECT_EQ(failureOf([&] { action.call(found); }).code, -1728);

            // What reaches the pane after the failed call comes after anything that call delivered.
            ASSERT_EQ(tmux({"send-keys", "-t", pane, "C-u", "echo after-$((1+1))", "Enter"}).exitStatus, 0);
            EXPECT_TRUE(eventually([&] { return paneText().find("after-2\n") != std::string::npos; }))
                << paneText();
            EXPECT_EQ(paneText().find("delivered-42"), std::string::npos) << paneText();
            EXPECT_EQ(tmux({"list-buffers"}).standardOutput, "") << "no pasted text is left behind";
        }
    }
}

TEST_F(TerminalBridgeTmux, AnActionOnItsFoundTabRunsTmuxOnceAndStillFailsOnAChangedTab) {
    struct Action {
        const char* name;
        std::string typed; ///< typed into the tab beforehand, without Enter
        std::function<void(const FoundTab&)> call;
    };
    const Action actions[] = {
        {"command", "",
         [&](const FoundTab& tab) {
             executor_->sendCommand(testing::patientCall(), "echo delivered-$((40+2))", tab, false);
         }},
        // A Return that arrived would run the typed line.
        {"key", "echo delivered-$((40+2))",
         [&](const FoundTab& tab) {
             executor_->sendKey(testing::patientCall(), TerminalKey::returnKey, 1, tab, false);
         }},
        {"read", "",
         [&](const FoundTab& tab) {
             executor_->readOutput(testing::patientCall(), OutputSource::visible, 100, tab);
         }},
        {"focus", "", [&](const FoundTab& tab) { executor_->focus(testing::patientCall(), tab); }},
    };
    const TerminalTabSnapshot other = idleWindow();
    const fs::path runs = countTmuxRuns();
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        const TerminalTabSnapshot tab = idleWindow();
        const std::string window = "$" + std::to_string(tab.windowId);
        std::string pane = tmux({"display-message", "-p", "-t", window + ":", "#{pane_id}"}).standardOutput;
        pane = pane.substr(0, pane.find('\n'));
        const auto paneText = [&] { return tmux({"capture-pane", "-p", "-t", pane}).standardOutput; };

        // With the place its lookup read, the action is one tmux run.
        const FoundTab found = testing::foundTab(*executor_, tab);
        const std::size_t before = lineCount(runs);
        action.call(found);
        EXPECT_EQ(lineCount(runs) - before, 1u);

        // A lookup of another tab in between changes nothing: the action reaches the tab it is given.
        ASSERT_EQ(executor_->findTabs(testing::patientCall(), other.tty).size(), 1u);
        action.call(found);
        if (std::string(action.name) == "command") {
            EXPECT_TRUE(eventually([&] { return paneText().find("delivered-42\n") != std::string::npos; }));
            EXPECT_EQ(screen(other).find("delivered-42"), std::string::npos);
        }

        // The tab is split after its lookup: the action fails and delivers nothing.
        ASSERT_EQ(tmux({"send-keys", "-t", pane, "C-u", "clear", "Enter"}).exitStatus, 0);
        ASSERT_TRUE(eventually([&] { return paneText().find("delivered-42") == std::string::npos; }));
        if (!action.typed.empty()) {
            ASSERT_EQ(tmux({"send-keys", "-t", pane, "-l", action.typed}).exitStatus, 0);
        }
        const FoundTab beforeSplit = testing::foundTab(*executor_, tab);
        ASSERT_EQ(tmux({"split-window", "-t", window + ":"}).exitStatus, 0);
        EXPECT_EQ(failureOf([&] { action.call(beforeSplit); }).code, -1728);
        ASSERT_EQ(tmux({"send-keys", "-t", pane, "C-u", "echo after-$((1+1))", "Enter"}).exitStatus, 0);
        EXPECT_TRUE(eventually([&] { return paneText().find("after-2\n") != std::string::npos; })) << paneText();
        EXPECT_EQ(paneText().find("delivered-42"), std::string::npos) << paneText();
        EXPECT_EQ(tmux({"list-buffers"}).standardOutput, "") << "no pasted text is left behind";
    }
}

TEST_F(TerminalBridgeTmux, AServerKeptRunningWithoutAnySessionHasNoTabs) {
    ASSERT_EQ(
        tmux({"-f", "/dev/null", "start-server", ";", "set-option", "-g", "exit-empty", "off"}).exitStatus,
        0);
    ASSERT_EQ(executor_->status(), TerminalRuntimeStatus(true, 0, AutomationPermission::granted));
    EXPECT_TRUE(executor_->listSessions(testing::patientCall()).empty());
    EXPECT_TRUE(tabsWithTTY("/dev/pts/0").empty());
    EXPECT_TRUE(executor_->findTabs(testing::patientCall(), "/dev/pts/0", 0).empty());
    // The first window of such a server is listed as usual.
    const TerminalTabSnapshot tab = executor_->createWindow(testing::patientCall());
    EXPECT_EQ(executor_->listSessions(testing::patientCall()).size(), 1u);
    EXPECT_EQ(tabsWithTTY(tab.tty).size(), 1u);
}

TEST_F(TerminalBridgeTmux, WindowNamesHoldingAnyByteComeBackWhole) {
    const TerminalTabSnapshot first = idleWindow();
    const std::string window = "$" + std::to_string(first.windowId);
    const std::string names[] = {
        "ctl\x01\x1f\x02"
        "end",
        "two\nlines",
        // A name that reads as a listing of its own: the separator, a newline, fields and a client line.
        "x\x1f\n$9\x1f@9\x1f"
        "1\x1f/dev/pts/99\x1f"
        "0\n2:$91:x\nC\x1f"
        "1\x1f/dev/pts/1\x1f$0",
        "tab\tdel\x7f esc\x1b[0m caf\xC3\xA9",
        "12:colon:",
    };
    for (const std::string& name : names) {
        ASSERT_EQ(tmux({"new-window", "-d", "-t", window + ":", "-n", name}).exitStatus, 0);
    }
    std::vector<std::string> titles;
    std::vector<TerminalTabSnapshot> tabs;
    EXPECT_TRUE(eventually([&] {
        tabs = executor_->listSessions(testing::patientCall());
        return tabs.size() == std::size(names) + 1 && !tabs.back().busy;
    }));
    ASSERT_EQ(tabs.size(), std::size(names) + 1) << "no tab more or less";
    for (std::size_t index = 0; index < std::size(names); ++index) {
        const TerminalTabSnapshot& tab = tabs[index + 1];
        EXPECT_EQ(tab.title, names[index]);
        EXPECT_EQ(tab.windowId, first.windowId);
        EXPECT_EQ(tab.tabIndex, static_cast<std::int64_t>(index) + 2);
        EXPECT_EQ(tabsWithTTY(tab.tty),
                  std::vector<TerminalTabSnapshot>{tab})
            << tab.tty;
    }
}

TEST_F(TerminalBridgeTmux, ATmuxServerTheBridgeStartsHoldsNoneOfOurFiles) {
    const testing::LogFileOpen log(environment_.root() / "state" / "corvane.log");
    // The server is started by the window's creation; the listings keep files of their own open.
    idleWindow();
    ASSERT_TRUE(log.held());
    const std::string pid = tmux({"display-message", "-p", "#{pid}"}).standardOutput;
    EXPECT_EQ(testing::filesSharedWith(static_cast<pid_t>(std::stol(pid))), std::set<std::string>{});
}

TEST_F(TerminalBridgeTmux, WithoutTmuxOnThePathTheTerminalIsNotRunning) {
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (environment_.root() / "home").c_str(), 1);
    const TerminalRuntimeStatus status = executor_->status();
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(status, TerminalRuntimeStatus(false, 0, AutomationPermission::unknown));
}

TEST_F(TerminalBridgeTmux, ListingsAtTheSameTimeEachSeeWhatExistedWhenTheyBegan) {
    idleWindow();
    constexpr int callers = 8;
    std::vector<std::thread> threads;
    std::vector<std::string> missing(callers);
    for (int caller = 0; caller < callers; ++caller) {
        threads.emplace_back([&, caller] {
            for (int round = 0; round < 3; ++round) {
                std::string tty = tmux({"new-session", "-d", "-P", "-F", "#{pane_tty}"}).standardOutput;
                tty = tty.substr(0, tty.find('\n'));
                bool found = false;
                for (const TerminalTabSnapshot& tab : executor_->listSessions(testing::patientCall()))
                    found = found || tab.tty == tty;
                if (!found)
                    missing[caller] += tty + " ";
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int caller = 0; caller < callers; ++caller)
        EXPECT_EQ(missing[caller], "") << caller;
    EXPECT_EQ(executor_->listSessions(testing::patientCall()).size(), 1u + callers * 3);
}

} // namespace
} // namespace corvane
