/*
 * Tests for runProcess, which starts a program from an argument vector without a shell. It can
 * feed the program standard input and returns its output, error text and exit status. A child
 * ended by a signal is reported as 128 plus the signal number. A program that cannot start throws
 * ProcessStartError carrying errno, and no child is left unreaped.
 */
#include "terminal_automation/process_runner.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace corvane {
namespace {

TEST(ProcessRunner, CollectsBothStreamsAndTheExitStatus) {
    const ProcessResult result = runProcess({"sh", "-c", "printf out; printf err >&2; exit 7"});
    EXPECT_EQ(result.exitStatus, 7);
    EXPECT_EQ(result.standardOutput, "out");
    EXPECT_EQ(result.standardError, "err");
}

TEST(ProcessRunner, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    // printf reuses "%s|" for every argument, so the empty last one adds a lone "|"; any shell
    // expansion, quoting or word splitting would alter the output.
    const std::vector<std::string> arguments = {"printf", "%s|", "$(id)", "`id`", "a b", "'", ";", ""};
    const ProcessResult result = runProcess(arguments);
    EXPECT_EQ(result.standardOutput, "$(id)|`id`|a b|'|;||");
}

TEST(ProcessRunner, LargeInputAndOutputDoNotDeadlock) {
    std::string input;
    // Builds about 1 MiB, far more than a pipe buffer holds, so writing all input before draining
    // output would block both sides.
    for (int index = 0; input.size() < 1024 * 1024; ++index) {
        input += "line " + std::to_string(index) + " \xC3\xA9\n";
    }
    const ProcessResult result = runProcess({"cat"}, input);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.standardOutput == input);
}

TEST(ProcessRunner, ReaderThatLeavesEarlyDoesNotEndUs) {
    // head exits after one byte while most of the 4 MiB is unwritten, so the runner's writes hit a
    // closed pipe.
    const ProcessResult result = runProcess({"head", "-c", "1"}, std::string(4 * 1024 * 1024, 'x'));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "x");
}

TEST(ProcessRunner, SignalEndingTheChildIsReportedAbove128) {
    const ProcessResult result = runProcess({"sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
}

TEST(ProcessRunner, ProgramThatCannotStartThrows) {
    try {
        runProcess({"/nonexistent/corvane-program"});
        FAIL() << "no error";
    } catch (const ProcessStartError& error) {
        EXPECT_EQ(error.errorNumber, ENOENT);
    }
    EXPECT_THROW(runProcess({}), ProcessStartError);
}

TEST(ProcessRunner, LeavesNoChildBehind) {
    for (int index = 0; index < 20; ++index) {
        runProcess({"true"});
    }
    // waitpid with -1 and WNOHANG fails with ECHILD only when this process has no children at all,
    // proving every run was reaped.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace
} // namespace corvane
