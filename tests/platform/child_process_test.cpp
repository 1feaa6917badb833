#include "platform/child_process.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace corvane {
namespace {

TEST(ChildProcess, CollectsBothStreamsAndTheExitStatus) {
    const ChildProcessResult result = runChildProcess({"sh", "-c", "printf out; printf err >&2; exit 7"});
    EXPECT_EQ(result.exitStatus, 7);
    EXPECT_EQ(result.standardOutput, "out");
    EXPECT_EQ(result.standardError, "err");
}

TEST(ChildProcess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    const std::vector<std::string> arguments = {"printf", "%s|", "$(id)", "`id`", "a b", "'", ";", ""};
    const ChildProcessResult result = runChildProcess(arguments);
    EXPECT_EQ(result.standardOutput, "$(id)|`id`|a b|'|;||");
}

TEST(ChildProcess, LargeInputAndOutputDoNotDeadlock) {
    std::string input;
    for (int index = 0; input.size() < 1024 * 1024; ++index) {
        input += "line " + std::to_string(index) + " \xC3\xA9\n";
    }
    const ChildProcessResult result = runChildProcess({"cat"}, input);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.standardOutput == input);
}

TEST(ChildProcess, ReaderThatLeavesEarlyDoesNotEndUs) {
    const ChildProcessResult result = runChildProcess({"head", "-c", "1"}, std::string(4 * 1024 * 1024, 'x'));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "x");
}

TEST(ChildProcess, SignalEndingTheChildIsReportedAbove128) {
    const ChildProcessResult result = runChildProcess({"sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
}

TEST(ChildProcess, ProgramThatCannotStartThrows) {
    try {
        runChildProcess({"/nonexistent/corvane-program"});
        FAIL() << "no error";
    } catch (const ChildProcessStartError& error) {
        EXPECT_EQ(error.errorNumber, ENOENT);
    }
    EXPECT_THROW(runChildProcess({}), ChildProcessStartError);
}

TEST(ChildProcess, LeavesNoChildBehind) {
    for (int index = 0; index < 20; ++index) {
        runChildProcess({"true"});
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace
} // namespace corvane
