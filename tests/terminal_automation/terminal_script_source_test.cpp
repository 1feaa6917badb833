/*
 * Tests how a terminal script's text and its Lua modules are read from disk. scriptSource reads
 * one path into a ScriptSource whose main holds the file's text, or stays empty when the file is
 * missing or not UTF-8. Its modules come from the .lua files in a folder beside the script that
 * bears the script's name without extension. firstScriptSource tries candidate paths in order and
 * keeps the first that reads, skipping folders as well. The last test loads the built script into
 * a LuaHost to show that it needs those modules.
 */
#include "platform/platform_error.hpp"
#include "support/private_environment.hpp"
#include "terminal_automation/script_host_library.hpp"
#include "terminal_automation/terminal_script_source.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(TerminalScriptSource, ScriptSourceIsEmptyWhenMissingOrNotUTF8) {
    testing::PrivateEnvironment environment;
    const fs::path good = environment.root() / "good.lua";
    const fs::path bad = environment.root() / "bad.lua";
    // The accented letter is a valid two-byte UTF-8 sequence here, while the next line's lone byte
    // is not valid UTF-8, so only this file reads.
    std::ofstream(good) << "-- caf\xC3\xA9\n";
    std::ofstream(bad) << "-- caf\xE9\n";
    EXPECT_EQ(scriptSource(good).main, "-- caf\xC3\xA9\n");
    EXPECT_EQ(scriptSource(bad).main, "");
    EXPECT_EQ(scriptSource(environment.root() / "missing.lua").main, "");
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

    // Traced: missing is absent, folder is a directory and bad is not UTF-8, so good is the first
    // that reads and later is never reached.
    EXPECT_EQ(firstScriptSource({missing, folder, bad, good, later}).main,
              "function listSessions() return {} end\n");
    // When no candidate reads, the result is an empty main rather than an error.
    EXPECT_EQ(firstScriptSource({missing, bad}).main, "");
}

using Modules = std::vector<std::pair<std::string, std::string>>;

TEST(TerminalScriptSource, TheModulesAreTheLuaFilesOfTheFolderNamedAfterTheScript) {
    testing::PrivateEnvironment environment;
    const fs::path script = environment.root() / "Script.lua";
    const fs::path modules = environment.root() / "Script";
    // A directory named like a module, which must not be taken as one.
    fs::create_directories(modules / "nested.lua");
    std::ofstream(script) << "local b = require('b')\n";
    std::ofstream(modules / "b.lua") << "return 'b'\n";
    std::ofstream(modules / "a.lua") << "return 'a'\n";
    std::ofstream(modules / "notes.txt") << "not a module\n";
    std::ofstream(modules / "latin1.lua") << "-- caf\xE9\n";
    std::ofstream(environment.root() / "beside.lua") << "-- another script, no module\n";

    const ScriptSource source = scriptSource(script);
    EXPECT_EQ(source.main, "local b = require('b')\n");
    // The directory named nested.lua, the .txt file and the non-UTF-8 latin1.lua are left out, and
    // modules come in name order even though b was written first.
    EXPECT_EQ(source.modules, (Modules{{"a", "return 'a'\n"}, {"b", "return 'b'\n"}}));

    EXPECT_EQ(scriptSource(environment.root() / "beside.lua").modules, Modules{})
        << "a script without a folder";
    const ScriptSource missing = firstScriptSource({environment.root() / "Missing.lua", script});
    EXPECT_EQ(missing.modules.size(), 2u) << "the modules of the candidate that was read";
    // A module file has no folder of its own named after it, so it has no modules.
    EXPECT_EQ(scriptSource(environment.root() / "Script" / "a.lua").modules, Modules{});
}

// The script as the build lays it out in the resource bundle loads whole: every module it requires is
// there.
TEST(TerminalScriptSource, TheBuiltScriptFindsEveryModuleItRequires) {
    const ScriptSource source = scriptSource(CORVANE_TERMINAL_SCRIPT);
    ASSERT_FALSE(source.main.empty());
    EXPECT_FALSE(source.modules.empty());
    const Clock date = currentDate;
    ScriptRunBounds bounds;
    const HostLibrary library = terminalScriptLibrary(date, std::chrono::seconds(10), bounds);
    EXPECT_NO_THROW(LuaHost(source, library, "TerminalBridge"));
    // The same main chunk without its modules fails when the host is constructed.
    EXPECT_THROW(LuaHost(ScriptSource(source.main), library, "TerminalBridge"), PlatformError)
        << "the main chunk alone lacks its modules";
}

} // namespace
} // namespace corvane
