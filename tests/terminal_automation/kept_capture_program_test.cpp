#include "capture_protocol/capture_exchange.hpp"
#include "support/fake_capture_program.hpp"
#include "support/hanging_tmux.hpp"
#include "support/open_files.hpp"
#include "support/private_environment.hpp"
#include "terminal_automation/kept_capture_program.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const captureProgram = CORVANE_CAPTURE_PROGRAM;

/// Requests that the capture program answers without a tmux server: their rectangles make no picture.
const capture_exchange::Request emptyRectangle{{0, 0, 0, 0}, "/nonexistent/a.png", 1, std::nullopt};
const std::string emptyRectangleMessage = "corvane-capture: the rectangle is empty";
const capture_exchange::Request largeRectangle{
    {0, 0, 70000, 10}, "/nonexistent/a.png", std::nullopt, std::nullopt};

using testing::processEnded;

/// True once the process is reaped: no process has its id any longer.
bool processGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

/// The processes whose parent is this test's process, ended ones not yet reaped among them.
std::vector<pid_t> ourChildProcesses() {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue; // gone while it was read
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == ::getpid())
            children.push_back(std::stoi(name));
    }
    return children;
}

// Capture programs that write their process id to a file each time they start: the real one behind a
// script that may first behave otherwise once, or a script alone.
class KeptCaptureProgramTest : public ::testing::Test {
protected:
    fs::path tool() const { return environment_.root() / "capture-tool"; }
    fs::path starts() const { return environment_.root() / "starts"; }
    fs::path once() const { return environment_.root() / "once"; }

    /// A tool that runs `first` on its first start, and the real program on every other.
    void writeTool(const std::string& first) {
        writeScript("if [ ! -e '" + once().string() + "' ]; then\n  : > '" + once().string() + "'\n" + first +
                    "\nfi\nexec '" + captureProgram + "' \"$@\"\n");
    }

    void writeScript(const std::string& body) {
        std::ofstream(tool()) << "#!/bin/sh\necho $$ >> '" << starts().string() << "'\n" << body;
        fs::permissions(tool(), fs::perms::owner_all);
    }

    /// The processes the tool started as, in order; the program runs in the process the tool started as.
    std::vector<pid_t> startedProcesses() const {
        std::ifstream file(starts());
        std::vector<pid_t> pids;
        for (pid_t pid = 0; file >> pid;)
            pids.push_back(pid);
        return pids;
    }

    testing::PrivateEnvironment environment_;
};

TEST_F(KeptCaptureProgramTest, OneProgramAnswersCaptureAfterCaptureAsItsOwnRunsWould) {
    writeTool(":");
    KeptCaptureProgram helper(tool(), 60s);
    for (int capture = 0; capture < 3; ++capture) {
        const capture_exchange::Answer result = helper.capture(emptyRectangle, 30s);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.message, emptyRectangleMessage);
        const capture_exchange::Answer large = helper.capture(largeRectangle, 30s);
        EXPECT_EQ(large.status, 1);
        EXPECT_EQ(large.message, "corvane-capture: the rectangle is too large");
    }
    EXPECT_EQ(startedProcesses().size(), 1u);
}

TEST_F(KeptCaptureProgramTest, AProgramThatDiedIsReplacedAndTheCaptureGoesAhead) {
    writeTool(":");
    KeptCaptureProgram helper(tool(), 60s);
    EXPECT_EQ(helper.capture(emptyRectangle, 30s).message, emptyRectangleMessage);
    ASSERT_EQ(startedProcesses().size(), 1u);
    const pid_t first = startedProcesses().back();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    while (!processEnded(first))
        std::this_thread::sleep_for(5ms);

    EXPECT_EQ(helper.capture(emptyRectangle, 30s).message, emptyRectangleMessage);
    EXPECT_EQ(startedProcesses().size(), 2u);
    EXPECT_EQ(ourChildProcesses(), std::vector<pid_t>{startedProcesses().back()});
    EXPECT_TRUE(processGone(first)) << "the dead program is reaped";
}

TEST_F(KeptCaptureProgramTest, AProgramPastItsIdleTimeIsReplaced) {
    writeTool(":");
    // Long enough that a loaded machine still hands the first request over before the program gives up.
    KeptCaptureProgram helper(tool(), 500ms);
    EXPECT_EQ(helper.capture(emptyRectangle, 30s).status, 1);
    const pid_t first = startedProcesses().back();
    while (!processEnded(first))
        std::this_thread::sleep_for(5ms);

    const capture_exchange::Answer result = helper.capture(emptyRectangle, 30s);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, emptyRectangleMessage);
    EXPECT_EQ(startedProcesses().size(), 2u);
}

TEST_F(KeptCaptureProgramTest, AProgramPastItsIdleTimeIsReapedWithoutWaitingForTheNextCapture) {
    writeTool(":");
    KeptCaptureProgram helper(tool(), 500ms);
    EXPECT_EQ(helper.capture(emptyRectangle, 30s).status, 1);
    ASSERT_EQ(startedProcesses().size(), 1u);
    const pid_t program = startedProcesses().back();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!processGone(program) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(processGone(program)) << "left as a zombie";
    EXPECT_EQ(ourChildProcesses(), std::vector<pid_t>{});
}

TEST_F(KeptCaptureProgramTest, TheProgramHoldsNoneOfOurFiles) {
    const testing::LogFileOpen log(environment_.root() / "state" / "corvane.log");
    ASSERT_TRUE(log.held());

    writeTool(":");
    KeptCaptureProgram helper(tool(), 60s);
    EXPECT_EQ(helper.capture(emptyRectangle, 30s).status, 1);
    ASSERT_EQ(ourChildProcesses(), startedProcesses());
    EXPECT_EQ(testing::filesSharedWith(startedProcesses().back()), std::set<std::string>{});
}

TEST_F(KeptCaptureProgramTest, ARequestIsSentAgainOnlyWhenTheProgramNeverReadIt) {
    struct Case {
        const char* name;
        std::string script; ///< what the first start does
        bool always;        ///< the script alone, on every start, not just the first
        int status;         ///< of the capture
        std::size_t starts;
    };
    const std::string idle = std::to_string(capture_exchange::idleExitStatus);
    const std::string readRequest = testing::readCaptureRequest + "; ";
    const Case cases[] = {
        // Idle time over just as the request came: it is sent to a new program.
        {"ended_idle", "exit " + idle, false, 1, 2},
        // Closed its input and output without reading: likewise.
        {"closed_its_input", "exec 0<&- 1>&-; sleep 0.2; exit 0", false, 1, 2},
        // Sent once more, but no more than once.
        {"always_ended_idle", "exit " + idle, true, capture_exchange::idleExitStatus, 2},
        // Died before it had read the whole request: likewise.
        {"died_while_reading", "head -c 1 > /dev/null; kill -9 $$", false, 1, 2},
        // Read the request and died: it may have written the picture, and is not asked again.
        {"died_after_reading", readRequest + "kill -9 $$", false, 128 + SIGKILL, 1},
        {"ended_after_reading", readRequest + "exit 4", false, 4, 1},
        // Answered with something that is no answer.
        {"answered_nonsense", "head -c 1 > /dev/null; echo nonsense; sleep 60", false, 1, 1},
    };
    for (const Case& test : cases) {
        fs::remove(once());
        fs::remove(starts());
        if (test.always)
            writeScript(test.script + "\n");
        else
            writeTool(test.script);
        KeptCaptureProgram helper(tool(), 60s);
        const capture_exchange::Answer result = helper.capture(emptyRectangle, 30s);
        EXPECT_EQ(result.status, test.status) << test.name;
        EXPECT_EQ(startedProcesses().size(), test.starts) << test.name;
        if (test.always)
            continue;
        // Whatever became of that capture, the next one has a working program.
        EXPECT_EQ(helper.capture(emptyRectangle, 30s).message, emptyRectangleMessage) << test.name;
    }
}

TEST_F(KeptCaptureProgramTest, WritingToAProgramThatClosedItsInputNeitherEndsUsNorLosesTheCapture) {
    // Answers one capture, closes its input and output, and lingers a while.
    writeTool(testing::readCaptureRequest + "; printf '1 4\\nsome'; "
                                            "exec 0<&- 1>&-; exec sleep 1");
    KeptCaptureProgram helper(tool(), 60s);
    EXPECT_EQ(helper.capture(emptyRectangle, 30s).message, "some");
    const pid_t first = startedProcesses().back();
    while (fs::exists("/proc/" + std::to_string(first) + "/fd/0"))
        std::this_thread::sleep_for(5ms);

    // The request meets a closed socket: no SIGPIPE, and a new program answers it.
    EXPECT_EQ(helper.capture(emptyRectangle, 30s).message, emptyRectangleMessage);
    EXPECT_EQ(startedProcesses().size(), 2u);
}

TEST_F(KeptCaptureProgramTest, AProgramPastTheDeadlineIsKilledAndTheNextCaptureStartsAnother) {
    writeTool("exec sleep 60");
    KeptCaptureProgram helper(tool(), 60s);
    EXPECT_THROW(helper.capture(emptyRectangle, 300ms), ChildProcessTimeout);
    ASSERT_EQ(startedProcesses().size(), 1u);
    EXPECT_TRUE(processGone(startedProcesses()[0])) << "killed and reaped";
    EXPECT_EQ(ourChildProcesses(), std::vector<pid_t>{});

    EXPECT_EQ(helper.capture(emptyRectangle, 30s).message, emptyRectangleMessage);
    EXPECT_EQ(startedProcesses().size(), 2u);
}

TEST_F(KeptCaptureProgramTest, AStopEndsTheCaptureUnderWayAndStartsNoOtherProgram) {
    writeTool("exec sleep 60");
    ChildProcessStop stop;
    KeptCaptureProgram helper(tool(), 60s, &stop);
    std::thread stopper([&] {
        while (startedProcesses().empty())
            std::this_thread::sleep_for(10ms);
        stop.stop();
    });
    EXPECT_THROW(helper.capture(emptyRectangle, 600s), ChildProcessStopped);
    stopper.join();
    ASSERT_EQ(startedProcesses().size(), 1u);
    EXPECT_TRUE(processGone(startedProcesses()[0])) << "killed and reaped";

    EXPECT_THROW(helper.capture(emptyRectangle, 30s), ChildProcessStopped);
    EXPECT_EQ(startedProcesses().size(), 1u) << "no program starts once stopped";
}

// The program's tmux hangs, and the capture ends by its deadline or by a stop (as when the application
// quits): the program is ended, and so is every process it started, however deep.
TEST_F(KeptCaptureProgramTest, ACaptureThatEndsEarlyLeavesNoProcessItStartedBehind) {
    struct Case {
        const char* name;
        std::chrono::milliseconds deadline;
        bool stopped; ///< else the deadline ends it
    };
    const Case cases[] = {
        // Long enough that a loaded machine still starts the program and its tmux before it passes.
        {"deadline", 2s, false},
        {"stopped", 600s, true},
    };
    for (const Case& test : cases) {
        fs::remove(starts());
        writeTool(":");
        const testing::HangingTmux tmux(environment_.root() / test.name, "capture-pane");
        ChildProcessStop stop;
        KeptCaptureProgram helper(tool(), 60s, &stop);
        std::thread stopper([&] {
            if (test.stopped) {
                tmux.waitUntilHung();
                stop.stop();
            }
        });
        const capture_exchange::Request hung{
            {0, 0, 100, 100}, (environment_.root() / "hung.png").string(), 1, std::nullopt};
        if (test.stopped)
            EXPECT_THROW(helper.capture(hung, test.deadline), ChildProcessStopped) << test.name;
        else
            EXPECT_THROW(helper.capture(hung, test.deadline), ChildProcessTimeout) << test.name;
        stopper.join();

        ASSERT_EQ(tmux.hungProcesses().size(), 2u) << test.name << ": tmux was never reached";
        ASSERT_EQ(startedProcesses().size(), 1u) << test.name;
        EXPECT_TRUE(processGone(startedProcesses()[0])) << test.name << ": the program is killed and reaped";
        EXPECT_TRUE(tmux.allEnd(5s)) << test.name << ": the program's tmux, or what it started, is left";
        EXPECT_EQ(ourChildProcesses(), std::vector<pid_t>{}) << test.name;
    }
}

TEST_F(KeptCaptureProgramTest, AProgramThatCannotStartGivesTheSystemError) {
    KeptCaptureProgram helper(environment_.root() / "no-such-tool", 60s);
    try {
        helper.capture(emptyRectangle, 30s);
        FAIL() << "no error";
    } catch (const ChildProcessStartError& error) {
        EXPECT_EQ(error, systemCallError(ENOENT, "start " + (environment_.root() / "no-such-tool").string()));
    }
}

TEST_F(KeptCaptureProgramTest, TheProgramEndsWithItsHelper) {
    writeTool(":");
    pid_t pid = -1;
    {
        KeptCaptureProgram helper(tool(), 60s);
        helper.capture(emptyRectangle, 30s);
        ASSERT_EQ(ourChildProcesses(), startedProcesses());
        pid = startedProcesses().back();
    }
    EXPECT_TRUE(processGone(pid));
}

} // namespace
} // namespace corvane
