#include "support/private_environment.hpp"
#include "terminal_automation/terminal_script_source.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(TerminalScriptSource, ScriptSourceIsEmptyWhenMissingOrNotUTF8) {
    testing::PrivateEnvironment environment;
    const fs::path good = environment.root() / "good.lua";
    const fs::path bad = environment.root() / "bad.lua";
    std::ofstream(good) << "-- caf\xC3\xA9\n";
    std::ofstream(bad) << "-- caf\xE9\n";
    EXPECT_EQ(scriptSource(good), "-- caf\xC3\xA9\n");
    EXPECT_EQ(scriptSource(bad), "");
    EXPECT_EQ(scriptSource(environment.root() / "missing.lua"), "");
}

TEST(TerminalScriptSource, ScriptSearchGoesOnPastCandidatesThatDoNotRead) {
    testing::PrivateEnvironment environment;
    const fs::path folder = environment.root() / "folder.lua";
    const fs::path bad = environment.root() / "bad.lua";
    const fs::path good = environment.root() / "good.lua";
    const fs::path later = environment.root() / "later.lua";
    fs::create_directory(folder);
    std::ofstream(bad) << "-- caf\xE9\n";
    std::ofstream(good) << "function listSessions() return {} end\n";
    std::ofstream(later) << "-- never read\n";
    const fs::path missing = environment.root() / "missing.lua";

    EXPECT_EQ(firstScriptSource({missing, folder, bad, good, later}),
              "function listSessions() return {} end\n");
    EXPECT_EQ(firstScriptSource({missing, bad}), "");
}

} // namespace
} // namespace corvane
