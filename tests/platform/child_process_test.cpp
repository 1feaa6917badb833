/*
 * Runs programs as children without a shell and checks their arguments, piped input, captured
 * streams, exit status, and the ways a run ends early. runChildProcess takes the arguments,
 * optional input, an optional deadline and an optional ChildProcessStop. It returns a
 * ChildProcessResult or throws ChildProcessStartError, ChildProcessTimeout or ChildProcessStopped.
 * startChildProcess and killChildProcess are used directly to inspect a child while it runs. Many
 * tests end by calling waitpid with WNOHANG and expecting -1, which proves no child was left
 * unreaped.
 */
#include "platform/child_process.hpp"
#include "support/open_files.hpp"
#include "support/temporary_folder.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace {

TEST(ChildProcess, CollectsBothStreamsAndTheExitStatus) {
    const ChildProcessResult result = runChildProcess({"sh", "-c", "printf out; printf err >&2; exit 7"});
    EXPECT_EQ(result.exitStatus, 7);
    EXPECT_EQ(result.standardOutput, "out");
    EXPECT_EQ(result.standardError, "err");
}

TEST(ChildProcess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    // printf repeats "%s|" for each remaining argument, so every argument shows byte for byte, and
    // the empty last one shows as a bare "|".
    const std::vector<std::string> arguments = {"printf", "%s|", "$(id)", "`id`", "a b", "'", ";", ""};
    const ChildProcessResult result = runChildProcess(arguments);
    EXPECT_EQ(result.standardOutput, "$(id)|`id`|a b|'|;||");
}

TEST(ChildProcess, LargeInputAndOutputDoNotDeadlock) {
    // About a megabyte each way is far more than a pipe holds. The runner must therefore read
    // output while it writes input, or cat would block on a full output pipe.
    std::string input;
    for (int index = 0; input.size() < 1024 * 1024; ++index) {
        input += "line " + std::to_string(index) + " \xC3\xA9\n";
    }
    const ChildProcessResult result = runChildProcess({"cat"}, input);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.standardOutput == input);
}

TEST(ChildProcess, ReaderThatLeavesEarlyDoesNotEndUs) {
    // head exits after one byte with megabytes still unwritten. Writing to a pipe with no reader
    // raises SIGPIPE, which by default ends the writer, so the run must survive it and report
    // head's own status.
    const ChildProcessResult result = runChildProcess({"head", "-c", "1"}, std::string(4 * 1024 * 1024, 'x'));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "x");
}

TEST(ChildProcess, AChildHoldsNoDescriptorOfOursButItsThreeStreams) {
    // Descriptors opened as a library might open them, without close-on-exec.
    TemporaryFolder folder;
    // Both the file and the pipe are opened without close-on-exec, so only the runner itself can
    // keep them out of the child.
    const int file = ::open((folder / "held").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(file, 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(testing::openFilesOf(::getpid()).count((folder / "held").string()), 1u);

    // The child is inspected while sleep keeps it alive and is killed before our descriptors are
    // closed. The set of files it holds must be empty.
    const pid_t child = startChildProcess({"sleep", "60"}, -1, -1, -1);
    const std::set<std::string> held = testing::openFilesOf(child);
    killChildProcess(child);
    ::close(file);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(held, std::set<std::string>{});
}

TEST(ChildProcess, SignalEndingTheChildIsReportedAbove128) {
    const ChildProcessResult result = runChildProcess({"sh", "-c", "kill -TERM $$"});
    // A shell that kills itself with SIGTERM is reported as 128 plus the signal number, 143 on
    // Linux.
    EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
}

TEST(ChildProcess, ProgramThatCannotStartThrows) {
    try {
        runChildProcess({"/nonexistent/corvane-program"});
        FAIL() << "no error";
    } catch (const ChildProcessStartError& error) {
        EXPECT_EQ(error, systemCallError(ENOENT, "start /nonexistent/corvane-program"));
    }
    EXPECT_THROW(runChildProcess({}), ChildProcessStartError);
}

/// True while a process with this id exists and has not yet ended (a zombie counts as ended).
bool processRuns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    // The state letter comes after the last ')', because the command name in parentheses may
    // itself hold ')' or spaces; +2 skips the ") ". A missing process gives empty text and so
    // false.
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(ChildProcessDeadline, AChildThatOutlivesItIsKilledWithEverythingItStarted) {
    // The grandchild keeps both output streams open, and the child ignores the polite signals.
    TemporaryFolder folder;
    const std::string pidFile = (folder / "grandchild").string();
    const auto started = std::chrono::steady_clock::now();
    try {
        // The shell ignores TERM, INT and HUP, and its background sleep inherits the output pipes.
        // Neither the child's exit nor end-of-file can end the run, so the deadline must kill the
        // child and what it started.
        runChildProcess({"sh", "-c", "trap '' TERM INT HUP; sleep 60 & echo $! > '" + pidFile + "'; wait"},
                        std::nullopt, std::chrono::milliseconds(300));
        FAIL() << "no timeout";
    } catch (const ChildProcessTimeout& timeout) {
        EXPECT_EQ(timeout.deadline, std::chrono::milliseconds(300));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

    std::ifstream file(pidFile);
    pid_t grandchild = 0;
    ASSERT_TRUE(file >> grandchild);
    // The check polls up to 200 times at 10 ms, about two seconds, because the grandchild may
    // vanish only after the run has returned.
    for (int wait = 0; wait < 200 && processRuns(grandchild); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(processRuns(grandchild));
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "the child was reaped";
}

TEST(ChildProcessDeadline, HoldsAlsoForAChildThatClosedItsStreamsOrStopped) {
    // The first child closes its streams, so end-of-file arrives while it still runs. The second
    // stops itself and never exits. The deadline must still end and reap both.
    const std::vector<std::vector<std::string>> stuck = {
        {"sh", "-c", "exec >&- 2>&-; sleep 60"},
        {"sh", "-c", "kill -STOP $$"},
    };
    for (const auto& arguments : stuck) {
        EXPECT_THROW(runChildProcess(arguments, std::nullopt, std::chrono::milliseconds(200)),
                     ChildProcessTimeout)
            << arguments[2];
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    }
}

TEST(ChildProcessDeadline, AChildThatEndsInTimeIsAnsweredAsUsual) {
    const ChildProcessResult result =
        runChildProcess({"sh", "-c", "cat; exit 3"}, std::string("in"), std::chrono::milliseconds(30000));
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.standardOutput, "in");
}

TEST(ChildProcessStop, EndsTheRunningChildAtOnceAndStartsNoOther) {
    // One child keeps its streams open, the other has closed them: both are waited for differently.
    const std::vector<std::vector<std::string>> stuck = {
        {"sh", "-c", "echo started; sleep 600"},
        {"sh", "-c", "echo started; exec >&- 2>&-; sleep 600"},
    };
    for (const auto& arguments : stuck) {
        TemporaryFolder folder;
        const std::string started = (folder / "started").string();
        std::vector<std::string> noted = arguments;
        // The child writes its pid to a file first, so the stopper thread calls stop() only once
        // the child has started.
        noted[2] = "echo $$ > '" + started + "'; " + noted[2];
        ChildProcessStop stop;
        std::thread stopper([&] {
            while (!std::ifstream(started).good())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stop.stop();
        });
        EXPECT_THROW(runChildProcess(noted, std::nullopt, std::chrono::seconds(600), &stop),
                     ChildProcessStopped)
            << arguments[2];
        stopper.join();
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "the child was reaped";
        EXPECT_TRUE(stop.stopped());

        // With the stop already set, this run must throw without starting. Its command would
        // append a second line to the pid file, so exactly one line proves it never ran.
        EXPECT_THROW(
            runChildProcess({"sh", "-c", "echo $$ >> '" + started + "'"}, std::nullopt, std::nullopt, &stop),
            ChildProcessStopped);
        std::ifstream pids(started);
        const std::string text((std::istreambuf_iterator<char>(pids)), std::istreambuf_iterator<char>());
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "no child starts once stopped";
    }
}

TEST(ChildProcessStop, AnUnstoppedStopLetsTheChildEndAsUsual) {
    ChildProcessStop stop;
    const ChildProcessResult result =
        runChildProcess({"sh", "-c", "cat; exit 3"}, std::string("in"), std::nullopt, &stop);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.standardOutput, "in");
    EXPECT_FALSE(stop.stopped());
}

// However a run fails, the failure is a standard exception that says what became of the program.
TEST(ChildProcess, EveryFailedRunIsAStandardExceptionThatSaysWhatHappened) {
    ChildProcessStop stopped;
    stopped.stop();
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string what;
    };
    const Case cases[] = {
        {"stopped", [&] { runChildProcess({"true"}, std::nullopt, std::nullopt, &stopped); },
         "the program was stopped"},
        {"past_its_deadline",
         [] {
             runChildProcess({"sleep", "60"}, std::nullopt, std::chrono::milliseconds(50));
         },
         "the program did not end within 50 ms"},
        {"not_started", [] { runChildProcess({"/nonexistent/program"}); },
         systemCallError(ENOENT, "start /nonexistent/program").what()},
    };
    // A failure that does not derive from std::exception falls into the second catch. what() must
    // match exactly, including the 50 ms deadline in the text.
    for (const Case& test : cases) {
        try {
            test.run();
            ADD_FAILURE() << test.name << ": the run did not fail";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), test.what) << test.name;
        } catch (...) {
            ADD_FAILURE() << test.name << ": not a standard exception";
        }
    }
}

TEST(ChildProcess, LeavesNoChildBehind) {
    for (int index = 0; index < 20; ++index) {
        runChildProcess({"true"});
    }
    // After twenty runs, waitpid fails with ECHILD, which shows each run reaped its own child.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace
} // namespace corvane
