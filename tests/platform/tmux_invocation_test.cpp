/*
 * Checks how tmux command lines are put together, and runs a real tmux server with them. The
 * fixture forces the C locale in SetUp and kills the server in TearDown, so a server one test
 * starts does not carry over to the next. Every run goes through commandLine, so the tests also
 * cover the line that is actually executed.
 */
#include "platform/child_process.hpp"
#include "platform/tmux_invocation.hpp"
#include "support/private_environment.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace tmux = tmux_invocation;

/// A real tmux on the test's own socket folder, in a locale that is not UTF-8.
class TmuxInvocation : public ::testing::Test {
protected:
    // LC_ALL=C gives the client a locale that is not UTF-8, so the utf8 option alone must keep
    // names with bytes above 0x7F whole.
    void SetUp() override { ::setenv("LC_ALL", "C", 1); }

    // Runs after every test, including tests that start no server; the result of kill-server is
    // ignored.
    void TearDown() override { runChildProcess(tmux::commandLine({}, {"kill-server"})); }

    static ChildProcessResult run(std::initializer_list<tmux::Option> options,
                                  std::vector<std::string> commands) {
        return runChildProcess(tmux::commandLine(options, std::move(commands)));
    }

    testing::PrivateEnvironment environment_;
};

TEST_F(TmuxInvocation, CommandsFollowTheOptionsUnchanged) {
    EXPECT_EQ(tmux::commandLine({}, {"list-panes", "-F", "#{pane_id} x;y"}),
              (std::vector<std::string>{"tmux", "list-panes", "-F", "#{pane_id} x;y"}));
    // With one option the line has 7 entries: "tmux", one word for the option, then the five
    // commands unchanged. The ";" separator also passes through as its own argument.
    const std::vector<std::string> withOption =
        tmux::commandLine({tmux::Option::utf8}, {"display-message", "-p", "a", ";", "kill-server"});
    ASSERT_EQ(withOption.size(), 7u);
    EXPECT_EQ(withOption.front(), "tmux");
    EXPECT_EQ(std::vector<std::string>(withOption.begin() + 2, withOption.end()),
              (std::vector<std::string>{"display-message", "-p", "a", ";", "kill-server"}));
}

TEST_F(TmuxInvocation, AUTF8ClientReadsTextsWholeWhateverTheLocale) {
    const std::string name = "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x90\x9f";
    // "-f /dev/null" loads no configuration file, so no user setting can change the window name or
    // the formats read back.
    ASSERT_EQ(run({tmux::Option::utf8}, {"-f", "/dev/null", "new-session", "-d", "-n", name}).exitStatus, 0);
    EXPECT_EQ(run({tmux::Option::utf8}, {"list-windows", "-F", "#{window_name}"}).standardOutput,
              name + "\n");
}

TEST_F(TmuxInvocation, TheServerFormatTellsTheServerByItsPidAndStartTime) {
    ASSERT_EQ(run({}, {"-f", "/dev/null", "new-session", "-d"}).exitStatus, 0);
    const std::string server =
        run({}, {"display-message", "-p", std::string(tmux::serverFormat)}).standardOutput;
    const std::string pid = run({}, {"display-message", "-p", "#{pid}"}).standardOutput;
    const std::string started = run({}, {"display-message", "-p", "#{start_time}"}).standardOutput;
    ASSERT_FALSE(pid.empty());
    ASSERT_FALSE(started.empty());
    // pid ends in a newline, which substr drops. serverFormat must print the pid, one space and
    // the start time, and started keeps its newline just as server's output does.
    EXPECT_EQ(server, pid.substr(0, pid.size() - 1) + " " + started);
}

} // namespace
} // namespace corvane
