/*
 * Checks that `descriptionOf` turns errors thrown by the Lua script host and by child-process
 * helpers into their own text, never "an unknown failure". The first test throws each error
 * directly: a script that fails to load, a handler raising a table with a number and message, a
 * start error and a timeout. The second provokes real failures: a missing program, a command
 * outliving its deadline, an absent handler and a script that does not parse.
 */
#include "platform/child_process.hpp"
#include "support/caught_description.hpp"
#include "terminal_automation/lua_host.hpp"

#include <cerrno>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace corvane {
namespace {

// The script host's and the child processes' errors are errors like any other: a log names them by
// their own text, never as an unknown failure.
TEST(FailureDescriptionTest, ScriptAndChildProcessErrorsAreDescribedByTheirOwnText) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string description;
    };
    const Case cases[] = {
        {"a script that did not load", [] { LuaHost host("error('at load')", HostLibrary{}); },
         "Bundled Terminal AppleScript failed to compile. (Corvane.AppleScript -2700) (the terminal script "
         "did not load: script:1: at load)"},
        {"a handler that failed",
         [] {
             // The handler raises a table; the expected text carries both its number and its
             // message.
             LuaHost host("function listTabs() error({ number = -1743, message = 'refused' }) end",
                          HostLibrary{});
             host.call("listTabs", {});
         },
         "Terminal AppleScript operation failed. (Corvane.AppleScript -1743) (the terminal script's listTabs "
         "failed: refused)"},
        {"a program that could not be started",
         [] {
             // ENOENT with the context "start tmux" is described as context, system message, and
             // POSIX error number.
             throw ChildProcessStartError{ENOENT, "start tmux"};
         },
         "start tmux: No such file or directory (POSIX 2)"},
        {"a program that outlived its deadline",
         [] { throw ChildProcessTimeout{std::chrono::milliseconds(300)}; },
         "the program did not end within 300 ms"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // `descriptionOf` runs the callable and returns the description of what it threw.
        EXPECT_EQ(descriptionOf(test.raise), test.description);
    }
}

// What the host and the child processes really throw reaches the describer with its text.
TEST(FailureDescriptionTest, RealFailuresOfTheScriptHostAndOfChildProcessesAreNamed) {
    EXPECT_EQ(descriptionOf([] { runChildProcess({"/nonexistent/corvane-program"}); }),
              "start /nonexistent/corvane-program: No such file or directory (POSIX 2)");
    EXPECT_EQ(descriptionOf([] {
                  // `sleep 30` under a 50 ms deadline must end as a timeout.
                  runChildProcess({"sleep", "30"}, std::nullopt, std::chrono::milliseconds(50));
              }),
              "the program did not end within 50 ms");
    EXPECT_EQ(
        descriptionOf([] {
            LuaHost host("x = 1", HostLibrary{});
            // Calling a handler the script never defined.
            host.call("missing", {});
        }),
        "Terminal AppleScript operation failed. (Corvane.AppleScript -1708) (the terminal script's missing "
        "failed: No handler named missing.)");
    // Only rejects the generic text; the exact parse message is not pinned.
    EXPECT_NE(descriptionOf([] { LuaHost("function (", HostLibrary{}); }), "an unknown failure");
}

} // namespace
} // namespace corvane
