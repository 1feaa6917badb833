#include "platform/child_process.hpp"
#include "platform/reaped_child_process.hpp"
#include "support/temporary_folder.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Ending a child asks it first, so that it can end what it started outside its own process group, and
// kills it only when it does not end in time.
TEST(ReapedChildProcess, EndingAsksTheChildFirstAndKillsItOnlyPastTheGrace) {
    struct Case {
        const char* name;
        std::string script; ///< touches "$0.ready" once it is set up
        std::chrono::milliseconds grace;
        int status;
        bool endsByItself; ///< and is waited for before it is ended
    };
    const Case cases[] = {
        {"ends_when_asked", "trap 'exit 7' TERM; : > \"$0.ready\"; sleep 60 & wait", 60s, 7, false},
        {"ignores_the_request", "trap '' TERM; : > \"$0.ready\"; exec sleep 60", 200ms, 128 + SIGKILL, false},
        {"already_ended", ": > \"$0.ready\"; exit 3", 60s, 3, true},
    };
    for (const Case& test : cases) {
        TemporaryFolder folder;
        const std::filesystem::path name = folder / test.name;
        ReapedChildProcess child(startChildProcess({"sh", "-c", test.script, name.string()}, -1, -1, -1));
        while (!std::filesystem::exists(name.string() + ".ready"))
            std::this_thread::sleep_for(10ms);
        if (test.endsByItself)
            child.wait(std::nullopt);

        EXPECT_EQ(child.end(test.grace), test.status) << test.name;
        EXPECT_EQ(child.exitStatus(), test.status) << test.name;
    }
}

} // namespace
} // namespace corvane
