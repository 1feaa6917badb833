#include "bridge_models/caught_failure.hpp"
#include "bridge_models/uuid.hpp"
#include "support/captured_log.hpp"
#include "terminal_automation/failure_of.hpp"
#include "terminal_automation/lua_script_executor.hpp"
#include "terminal_automation/private_environment.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::failureOf;

// Handlers that write what they were given into a global, and a listSessions that hands it back as
// the title of a tab, so the tests can see every argument with its Lua type, in order.
const std::string recorder = R"(
local last = ""
local function record(...)
    local parts = {}
    for index = 1, select("#", ...) do
        local value = select(index, ...)
        parts[#parts + 1] = math.type(value) or type(value)
        parts[#parts + 1] = tostring(value)
    end
    last = table.concat(parts, " ")
end
function listSessions() return { { "", 0, 0, 0, last, false, false } } end
function sendCommand(...) record(...) end
function sendKey(...) record(...) end
function readOutput(...) record(...) return { "text", 4 } end
function focusSession(...) record(...) end
function tabsWithTTY(...) record(...) return {} end
function closeWindow(...) record(...) end
function bridgeStatus(...) record(...) return { true, 3 } end
function systemEventsStatus(...) record(...) end
)";

LuaScriptExecutorOptions runningTerminal(bool running = true) {
    LuaScriptExecutorOptions options;
    options.terminalRunning = [running] { return running; };
    return options;
}

std::string lastArguments(LuaScriptExecutor& executor) {
    return executor.listSessions().at(0).title;
}

TEST(LuaScriptExecutorConstruction, SourceThatDoesNotLoadFailsWithCompileError) {
    for (const std::string source : {"function broken(", "error('chunk fails')", "return end"}) {
        const PlatformError error = failureOf([&] { LuaScriptExecutor executor(source, runningTerminal()); });
        EXPECT_EQ(error, PlatformError("Corvane.AppleScript", -2700,
                                       "Bundled Terminal AppleScript failed to compile."))
            << source;
    }
}

TEST(LuaScriptExecutorConstruction, EmptySourceLoadsAndEveryHandlerIsMissing) {
    LuaScriptExecutor executor("", runningTerminal());
    EXPECT_EQ(failureOf([&] { executor.listSessions(); }),
              PlatformError("Corvane.AppleScript", -1708, "Terminal AppleScript operation failed."));
}

TEST(LuaScriptExecutorConstruction, ScriptSourceIsEmptyWhenMissingOrNotUTF8) {
    testing::PrivateEnvironment environment;
    const fs::path good = environment.root() / "good.lua";
    const fs::path bad = environment.root() / "bad.lua";
    std::ofstream(good) << "-- caf\xC3\xA9\n";
    std::ofstream(bad) << "-- caf\xE9\n";
    EXPECT_EQ(LuaScriptExecutor::scriptSource(good), "-- caf\xC3\xA9\n");
    EXPECT_EQ(LuaScriptExecutor::scriptSource(bad), "");
    EXPECT_EQ(LuaScriptExecutor::scriptSource(environment.root() / "missing.lua"), "");
}

TEST(LuaScriptExecutorConstruction, ScriptSearchGoesOnPastCandidatesThatDoNotRead) {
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

    EXPECT_EQ(LuaScriptExecutor::firstScriptSource({missing, folder, bad, good, later}),
              "function listSessions() return {} end\n");
    EXPECT_EQ(LuaScriptExecutor::firstScriptSource({missing, bad}), "");
}

TEST(LuaScriptExecutorConstruction, BundledPathsLieInsideTheApplicationFolder) {
    const auto candidates = LuaScriptExecutor::bundledScriptCandidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].filename(), "TerminalBridge.lua");
    EXPECT_EQ(candidates[0].parent_path().filename(), "Corvane_TerminalAutomation.bundle");
    EXPECT_EQ(candidates[0].parent_path().parent_path().filename(), "Resources");
    EXPECT_EQ(LuaScriptExecutor::bundledCaptureToolPath().parent_path().filename(), "Helpers");
    EXPECT_EQ(LuaScriptExecutor::bundledCaptureToolPath().filename(), "corvane-capture");
}

TEST(LuaScriptExecutorStatus, NotRunningTerminalGivesDefaultsWithoutCallingTheScript) {
    LuaScriptExecutor executor("function bridgeStatus() error({ number = -1743 }) end",
                               runningTerminal(false));
    EXPECT_EQ(executor.status(), TerminalRuntimeStatus(false, 0, AutomationPermission::unknown));
}

TEST(LuaScriptExecutorStatus, ReplyShapes) {
    struct Case {
        std::string reply;
        TerminalRuntimeStatus expected;
    };
    const Case cases[] = {
        {"{ true, 3 }", {true, 3, AutomationPermission::granted}},
        {"{ false, 0 }", {false, 0, AutomationPermission::granted}},
        {"{}", {true, 0, AutomationPermission::granted}},
        {"nil", {true, 0, AutomationPermission::granted}},
        {"{ true }", {true, 0, AutomationPermission::granted}},
        {"{ true, 2, 'ignored' }", {true, 2, AutomationPermission::granted}},
        {"{ 'yes', 4 }", {false, 4, AutomationPermission::granted}},
    };
    for (const Case& test : cases) {
        LuaScriptExecutor executor("function bridgeStatus() return " + test.reply + " end",
                                   runningTerminal());
        EXPECT_EQ(executor.status(), test.expected) << test.reply;
    }
}

TEST(LuaScriptExecutorStatus, ConsentCallsReachTheirHandlersEvenWhenTheTerminalIsNotRunning) {
    LuaScriptExecutor executor(recorder, runningTerminal(false));
    executor.requestAutomationAccess();
    EXPECT_EQ(lastArguments(executor), "");
    LuaScriptExecutor failing("function systemEventsStatus() error({ number = -1743 }) end",
                              runningTerminal(false));
    EXPECT_EQ(failureOf([&] { failing.requestSystemEventsAccess(); }).code, -1743);
}

TEST(LuaScriptExecutorErrors, HandlerFailuresCarryTheScriptsNumber) {
    struct Case {
        std::string raise;
        std::int64_t code;
    };
    const Case cases[] = {
        {"error({ number = -1743 })", -1743},
        {"error({ number = -600, message = 'no server' })", -600},
        {"error(-1728)", -1728},
        {"error('plain text')", -2700},
        {"error({ message = 'no number' })", -2700},
        {"error({ number = 'text' })", -2700},
        {"error()", -2700},
        {"local x = nil; return x.field", -2700},
    };
    for (const Case& test : cases) {
        LuaScriptExecutor executor("function listSessions() " + test.raise + " end", runningTerminal());
        EXPECT_EQ(failureOf([&] { executor.listSessions(); }),
                  PlatformError("Corvane.AppleScript", test.code, "Terminal AppleScript operation failed."))
            << test.raise;
    }
}

TEST(LuaScriptExecutorErrors, EveryOperationFailsWithItsHandlersError) {
    const std::string source = R"(
        local function refuse() error({ number = -1743 }) end
        bridgeStatus, listSessions, createWindow, sendCommand, sendKey = refuse, refuse, refuse, refuse, refuse
        readOutput, captureBounds, focusSession, closeWindow, systemEventsStatus = refuse, refuse, refuse, refuse, refuse
    )";
    LuaScriptExecutor executor(source, runningTerminal());
    const std::vector<std::function<void()>> operations = {
        [&] { executor.status(); },
        [&] { executor.listSessions(); },
        [&] { executor.createWindow(); },
        [&] { executor.sendCommand("ls", "/dev/pts/1", 1, false); },
        [&] { executor.sendKey(TerminalKey::tab, 1, "/dev/pts/1", 1, false); },
        [&] { executor.readOutput(OutputSource::visible, 10, "/dev/pts/1", 1); },
        [&] { executor.captureScreen("/dev/pts/1", 1); },
        [&] { executor.focus("/dev/pts/1", 1); },
        [&] { executor.closeTestWindow(1); },
        [&] { executor.requestAutomationAccess(); },
        [&] { executor.requestSystemEventsAccess(); },
    };
    for (std::size_t index = 0; index < operations.size(); ++index) {
        EXPECT_EQ(failureOf(operations[index]).code, -1743) << "operation " << index;
    }
}

TEST(LuaScriptExecutorReplies, ListSessionsSkipsShortAndNonListItems) {
    LuaScriptExecutor executor(R"(
        function listSessions()
            return {
                { "/dev/pts/1", 4, 1, 1, "first", false, true },
                { "/dev/pts/2", 4, 1, 2, "six items", false },
                "not a list",
                { "/dev/pts/3", 5, 2, 1, "third", true, false, "extra" },
            }
        end)",
                               runningTerminal());
    const std::vector<TerminalTabSnapshot> expected = {
        {"/dev/pts/1", 4, 1, 1, "first", false, true},
        {"/dev/pts/3", 5, 2, 1, "third", true, false},
    };
    EXPECT_EQ(executor.listSessions(), expected);
}

TEST(LuaScriptExecutorReplies, ListSessionsWithoutItemsIsEmpty) {
    for (const std::string reply : {"{}", "nil", "42", "'text'"}) {
        LuaScriptExecutor executor("function listSessions() return " + reply + " end", runningTerminal());
        EXPECT_TRUE(executor.listSessions().empty()) << reply;
    }
}

TEST(LuaScriptExecutorReplies, TabListItemsWithoutValuesReadAsDefaults) {
    LuaScriptExecutor executor(R"(
        function listSessions()
            return {
                { "", 7, 2, 3, false, "yes", 1 },
                { 12, "8", 2.0, 2.5, {}, true, true },
                { "/dev/pts/9", 4294967296, 1, 1, 3, false, false },
            }
        end)",
                               runningTerminal());
    const std::vector<TerminalTabSnapshot> expected = {
        {"", 7, 2, 3, "", false, false},
        {"12", 8, 2, 0, "", true, true},
        {"/dev/pts/9", 0, 1, 1, "3", false, false},
    };
    EXPECT_EQ(executor.listSessions(), expected);
}

TEST(LuaScriptExecutorReplies, TextThatIsNotUTF8IsRepaired) {
    LuaScriptExecutor executor(R"(
        function listSessions() return { { "/dev/pts/1", 1, 1, 1, "bad \xff\xfe end \xe2\x82", false, false } } end
        function readOutput() return { "ok \xc3\xa9 \xc0\xaf \xed\xa0\x80", 9 } end)",
                               runningTerminal());
    EXPECT_EQ(executor.listSessions().at(0).title,
              "bad \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(executor.readOutput(OutputSource::visible, 10, "t", 1).text,
              "ok \xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(LuaScriptExecutorReplies, CreateWindowNeedsSevenItems) {
    LuaScriptExecutor shortReply("function createWindow() return { '/dev/pts/1', 1, 1, 1, 'x', false } end",
                                 runningTerminal());
    EXPECT_EQ(failureOf([&] { shortReply.createWindow(); }), PlatformError("Corvane.AppleScript", -1728));

    LuaScriptExecutor fullReply(
        "function createWindow() return { '/dev/pts/1', 3, 1, 1, 'x', false, true } end", runningTerminal());
    EXPECT_EQ(fullReply.createWindow(), TerminalTabSnapshot("/dev/pts/1", 3, 1, 1, "x", false, true));
}

TEST(LuaScriptExecutorReplies, ReadOutputKeepsTheRequestedSourceAndDoesNotCut) {
    LuaScriptExecutor executor(recorder, runningTerminal());
    EXPECT_EQ(executor.readOutput(OutputSource::history, 2, "/dev/pts/4", 6),
              TerminalOutput("text", OutputSource::history, 4));
    EXPECT_EQ(lastArguments(executor), "string history integer 2 string /dev/pts/4 integer 6");
    EXPECT_EQ(executor.readOutput(OutputSource::visible, 50000, "/dev/pts/4", 6).source,
              OutputSource::visible);
    EXPECT_EQ(lastArguments(executor), "string visible integer 50000 string /dev/pts/4 integer 6");

    LuaScriptExecutor empty("function readOutput() return {} end", runningTerminal());
    EXPECT_EQ(empty.readOutput(OutputSource::history, 5, "t", 1),
              TerminalOutput("", OutputSource::history, 0));
}

TEST(LuaScriptExecutorArguments, HandlersReceiveTheirArgumentsInOrder) {
    LuaScriptExecutor executor(recorder, runningTerminal());
    executor.sendCommand("echo 'hi'", "/dev/pts/2", 7, true);
    EXPECT_EQ(lastArguments(executor), "string echo 'hi' string /dev/pts/2 integer 7 boolean true");
    executor.sendCommand("ls", "/dev/pts/2", 7);
    EXPECT_EQ(lastArguments(executor), "string ls string /dev/pts/2 integer 7 boolean false");
    executor.focus("/dev/pts/3", 9);
    EXPECT_EQ(lastArguments(executor), "string /dev/pts/3 integer 9");
    executor.closeTestWindow(11);
    EXPECT_EQ(lastArguments(executor), "integer 11");
    executor.tabsWithTTY("/dev/pts/5");
    EXPECT_EQ(lastArguments(executor), "string /dev/pts/5");
    executor.tabsWithTTYBeforeCapture("/dev/pts/5", 12);
    EXPECT_EQ(lastArguments(executor), "string /dev/pts/5 integer 12");
    // A window id that no window has: the lookup is made without the screen.
    for (const std::int64_t windowId : {-1LL, 1LL << 32}) {
        executor.tabsWithTTYBeforeCapture("/dev/pts/5", windowId);
        EXPECT_EQ(lastArguments(executor), "string /dev/pts/5") << windowId;
    }
    executor.status();
    EXPECT_EQ(lastArguments(executor), "");
}

TEST(LuaScriptExecutorArguments, WindowIdOutsideThe32BitRangeNamesNoTab) {
    LuaScriptExecutor executor(recorder, runningTerminal());
    EXPECT_EQ(failureOf([&] { executor.focus("/dev/pts/3", 1LL << 32); }).code, -1728);
}

TEST(LuaScriptExecutorKeys, EveryKeySendsItsKeyCodeInOneCall) {
    const std::pair<TerminalKey, int> table[] = {
        {TerminalKey::upArrow, 126},    {TerminalKey::downArrow, 125}, {TerminalKey::leftArrow, 123},
        {TerminalKey::rightArrow, 124}, {TerminalKey::returnKey, 36},  {TerminalKey::escape, 53},
        {TerminalKey::tab, 48},         {TerminalKey::deleteKey, 51},  {TerminalKey::forwardDelete, 117},
        {TerminalKey::home, 115},       {TerminalKey::end, 119},       {TerminalKey::pageUp, 116},
        {TerminalKey::pageDown, 121},
    };
    LuaScriptExecutor executor(
        recorder + "calls = 0\nlocal inner = sendKey\nfunction sendKey(...) calls = calls + 1; "
                   "inner(...) end\nfunction createWindow() return { '', calls, 0, 0, '', "
                   "false, false } end",
        runningTerminal());
    for (const auto& [key, code] : table) {
        executor.sendKey(key, 5, "/dev/pts/8", 3, false);
        EXPECT_EQ(lastArguments(executor),
                  "integer " + std::to_string(code) + " integer 5 string /dev/pts/8 integer 3 boolean false");
    }
    EXPECT_EQ(executor.createWindow().windowId, 13);
    executor.sendKey(TerminalKey::returnKey, 1, "/dev/pts/8", 3, true);
    EXPECT_EQ(lastArguments(executor), "integer 36 integer 1 string /dev/pts/8 integer 3 boolean true");
}

// The capture half: a fake capture program records its arguments and writes (or does not write) the
// file it was given.
class LuaScriptExecutorCapture : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = environment_.root() / "fake-capture";
        log_ = environment_.root() / "capture-arguments";
        writeTool("printf '%s\\n' \"$@\" > '" + log_.string() + "'\ncat > '" + log_.string() +
                  "-input'\nprintf 'PNG' > \"$4\"\nexit 0\n");
    }

    void writeTool(const std::string& body) {
        std::ofstream(tool_) << "#!/bin/sh\n" << body;
        fs::permissions(tool_, fs::perms::owner_all);
    }

    LuaScriptExecutor executorWithBounds(const std::string& bounds) {
        LuaScriptExecutorOptions options = runningTerminal();
        options.captureTool = tool_;
        options.temporaryFolder = environment_.root() / "captures";
        return LuaScriptExecutor("function captureBounds(tty, windowId) return " + bounds + " end", options);
    }

    std::vector<std::string> toolArguments() const {
        std::ifstream file(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::string toolInput() const {
        std::ifstream file(log_.string() + "-input");
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    fs::path captureFolder() const { return environment_.root() / "captures" / "Corvane"; }

    testing::PrivateEnvironment environment_;
    fs::path tool_;
    fs::path log_;
};

TEST_F(LuaScriptExecutorCapture, RectangleArgumentFromTheBounds) {
    struct Case {
        std::string bounds;
        std::string rectangle;
    };
    const Case cases[] = {
        {"{ 100, 50, 900, 650 }", "100,50,800,600"},
        {"{ 10, 20, 10, 20 }", "10,20,1,1"},
        {"{ -1280, 0, -200, 700 }", "-1280,0,1080,700"},
        {"{ 30, 40, 10, 0 }", "30,40,1,1"},
        {"{ 8192, 0, 9192, 480, 77, 'more' }", "8192,0,1000,480"},
    };
    for (const Case& test : cases) {
        LuaScriptExecutor executor = executorWithBounds(test.bounds);
        const TerminalScreenCapture capture = executor.captureScreen("/dev/pts/1", 1);
        const fs::path image = capture.imagePath;
        EXPECT_TRUE(image.is_absolute());
        EXPECT_EQ(image.parent_path(), captureFolder());
        const std::string name = image.filename().string();
        ASSERT_EQ(name.size(), std::string("terminal-").size() + 36 + 4) << name;
        EXPECT_EQ(name.substr(0, 9), "terminal-");
        EXPECT_TRUE(UUID::parse(name.substr(9, 36)).has_value());
        EXPECT_EQ(name.substr(9, 36), UUID::parse(name.substr(9, 36))->uuidString());
        EXPECT_EQ(name.substr(45), ".png");
        EXPECT_TRUE(fs::exists(image));
        EXPECT_EQ(toolArguments(), (std::vector<std::string>{"-x", "-R", test.rectangle, image.string()}))
            << test.bounds;
        EXPECT_EQ(toolInput(), "$1\n") << "the window's tmux session id";
    }
}

TEST_F(LuaScriptExecutorCapture, NamesTheWindowOnTheToolsInput) {
    LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 10, 10 }");
    for (const auto& [windowId, input] :
         {std::pair<std::int64_t, std::string>{0, "$0\n"}, {2147483647, "$2147483647\n"}, {-3, ""}}) {
        executor.captureScreen("/dev/pts/1", windowId);
        EXPECT_EQ(toolInput(), input) << windowId;
    }
}

TEST_F(LuaScriptExecutorCapture, HandsTheToolTheScreenReadWithTheBounds) {
    struct Case {
        std::string bounds;
        std::string input;
    };
    const Case cases[] = {
        {"{ 0, 0, 10, 10, 'corvane-capture-1', 'S0 $1\\n' }", "$1 corvane-capture-1\nS0 $1\n"},
        {"{ 0, 0, 10, 10, 'corvane-capture-1', '' }", "$1 corvane-capture-1\n"},
        {"{ 0, 0, 10, 10, 'corvane-capture-1' }", "$1\n"},
        {"{ 0, 0, 10, 10, 'corvane-capture-1', 7 }", "$1\n"},
        {"{ 0, 0, 10, 10, false, 'S0 $1\\n' }", "$1\n"},
    };
    for (const Case& test : cases) {
        LuaScriptExecutor executor = executorWithBounds(test.bounds);
        executor.captureScreen("/dev/pts/1", 1);
        EXPECT_EQ(toolInput(), test.input) << test.bounds;
    }
    // Without a window id there is no window to name, and no reading is handed over either.
    LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 10, 10, 'corvane-capture-1', 'S0 $1\\n' }");
    executor.captureScreen("/dev/pts/1", -1);
    EXPECT_EQ(toolInput(), "");
}

TEST_F(LuaScriptExecutorCapture, EveryCaptureGetsItsOwnFileInAPrivateFolder) {
    LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 100, 100 }");
    const std::string first = executor.captureScreen("/dev/pts/1", 1).imagePath;
    const std::string second = executor.captureScreen("/dev/pts/1", 1).imagePath;
    EXPECT_NE(first, second);
    struct stat info {};
    ASSERT_EQ(::lstat(captureFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST_F(LuaScriptExecutorCapture, FewerThanFourBoundsFailBeforeTheFolderOrTheTool) {
    for (const std::string bounds : {"{ 1, 2, 3 }", "{}", "nil"}) {
        LuaScriptExecutor executor = executorWithBounds(bounds);
        EXPECT_EQ(failureOf([&] { executor.captureScreen("/dev/pts/1", 1); }),
                  PlatformError("Corvane.ScreenCapture", -1728))
            << bounds;
        EXPECT_FALSE(fs::exists(captureFolder()));
        EXPECT_FALSE(fs::exists(log_));
    }
}

TEST_F(LuaScriptExecutorCapture, ToolFailuresCarryItsExitStatus) {
    struct Case {
        std::string body;
        std::int64_t code;
    };
    const Case cases[] = {
        {"exit 1\n", 1},
        {"printf 'PNG' > \"$4\"\nexit 3\n", 3},
        {"exit 0\n", 0},
    };
    for (const Case& test : cases) {
        writeTool(test.body);
        LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 10, 10 }");
        EXPECT_EQ(failureOf([&] { executor.captureScreen("/dev/pts/1", 1); }),
                  PlatformError("Corvane.ScreenCapture", test.code))
            << test.body;
    }
}

TEST_F(LuaScriptExecutorCapture, WhatAFailedToolSaysTravelsWithItsErrorUnlogged) {
    writeTool("echo 'corvane-capture: no such window' >&2\nexit 1\n");
    LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 10, 10 }");
    const testing::CapturedLog log;
    std::string described;
    try {
        executor.captureScreen("/dev/pts/1", 1);
    } catch (const PlatformError& error) {
        EXPECT_EQ(error, PlatformError("Corvane.ScreenCapture", 1));
        described = describeCaughtFailure();
    }
    EXPECT_EQ(described,
              "Corvane.ScreenCapture error 1 (the capture program failed: corvane-capture: no such "
              "window)");
    EXPECT_TRUE(log.lines().empty()) << "the capture service that handles the error logs it: " << log.text();
}

TEST_F(LuaScriptExecutorCapture, ToolThatCannotStartGivesTheSystemError) {
    LuaScriptExecutorOptions options = runningTerminal();
    options.captureTool = environment_.root() / "no-such-tool";
    options.temporaryFolder = environment_.root() / "captures";
    LuaScriptExecutor executor("function captureBounds() return { 0, 0, 1, 1 } end", options);
    const PlatformError error = failureOf([&] { executor.captureScreen("/dev/pts/1", 1); });
    EXPECT_EQ(error.domain, "POSIX");
    EXPECT_EQ(error.code, ENOENT);
}

TEST_F(LuaScriptExecutorCapture, PlantedLinkInPlaceOfTheCaptureFolderIsRefused) {
    fs::create_directories(environment_.root() / "captures");
    fs::create_directory(environment_.root() / "elsewhere");
    fs::create_directory_symlink(environment_.root() / "elsewhere", captureFolder());
    LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 1, 1 }");
    EXPECT_EQ(failureOf([&] { executor.captureScreen("/dev/pts/1", 1); }).domain, "POSIX");
    EXPECT_FALSE(fs::exists(log_));
    EXPECT_TRUE(fs::is_empty(environment_.root() / "elsewhere"));
}

TEST_F(LuaScriptExecutorCapture, OwnCaptureFolderWithAnotherModeIsMadePrivate) {
    fs::create_directories(captureFolder());
    ::chmod(captureFolder().c_str(), 0777);
    LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 1, 1 }");
    EXPECT_TRUE(fs::exists(executor.captureScreen("/dev/pts/1", 1).imagePath));
    struct stat info {};
    ASSERT_EQ(::lstat(captureFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(LuaScriptExecutorCapture, CaptureFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    fs::create_directories(captureFolder());
    ::chmod(captureFolder().c_str(), 0777);
    ASSERT_EQ(::chown(captureFolder().c_str(), 65534, 65534), 0);
    LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 1, 1 }");
    EXPECT_EQ(failureOf([&] { executor.captureScreen("/dev/pts/1", 1); }).domain, "POSIX");
    EXPECT_FALSE(fs::exists(log_)) << "the capture program never ran";
    struct stat info {};
    ASSERT_EQ(::lstat(captureFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0777u) << "another user's folder is left as it is";
}

TEST_F(LuaScriptExecutorCapture, CaptureProgramPastItsDeadlineIsKilledAndTheNextCaptureWorks) {
    // Writes part of its picture, then hangs.
    writeTool("printf 'PN' > \"$4\"\nexec sleep 60\n");
    LuaScriptExecutorOptions options = runningTerminal();
    options.captureTool = tool_;
    options.temporaryFolder = environment_.root() / "captures";
    options.captureDeadline = std::chrono::milliseconds(300);
    LuaScriptExecutor executor("function captureBounds() return { 0, 0, 10, 10 } end", options);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { executor.captureScreen("/dev/pts/1", 1); }),
              PlatformError("Corvane.AppleScript", -2700, "Terminal AppleScript operation failed."));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_TRUE(fs::is_empty(captureFolder())) << "no half-written picture is left";

    writeTool("printf 'PNG' > \"$4\"\n");
    EXPECT_TRUE(fs::exists(executor.captureScreen("/dev/pts/1", 1).imagePath));
}

TEST_F(LuaScriptExecutorCapture, DefaultFolderIsThePrivateTemporaryFolder) {
    LuaScriptExecutorOptions options = runningTerminal();
    options.captureTool = tool_;
    LuaScriptExecutor executor("function captureBounds() return { 0, 0, 1, 1 } end", options);
    const fs::path image = executor.captureScreen("/dev/pts/1", 1).imagePath;
    EXPECT_EQ(image.parent_path(),
              environment_.root() / "tmp" / ("corvane-" + std::to_string(::geteuid())) / "Corvane");
}

TEST_F(LuaScriptExecutorCapture, StartUpRemovesUnfinishedCapturesAndKeepsFinishedOnes) {
    const fs::path folder =
        environment_.root() / "tmp" / ("corvane-" + std::to_string(::geteuid())) / "Corvane";
    LuaScriptExecutor::removeUnfinishedCaptures(currentEnvironment());
    EXPECT_FALSE(fs::exists(folder)) << "no capture folder is made for nothing";

    LuaScriptExecutorOptions options = runningTerminal();
    options.captureTool = tool_;
    LuaScriptExecutor executor("function captureBounds() return { 0, 0, 1, 1 } end", options);
    const fs::path finished = executor.captureScreen("/dev/pts/1", 1).imagePath;
    ASSERT_EQ(finished.parent_path(), folder);
    // What capture programs killed while writing left, and what else stands there.
    const std::vector<std::string> unfinished = {".corvane-capture-Ab12Cd", ".corvane-capture-000000"};
    const std::vector<std::string> others = {".corvane-capture-Ab12Cd7", "corvane-capture-Ab12Cd",
                                             ".history.json.Ab12Cd"};
    for (const std::string& name : unfinished)
        std::ofstream(folder / name) << "\x89PNG";
    for (const std::string& name : others)
        std::ofstream(folder / name) << "kept";

    LuaScriptExecutor::removeUnfinishedCaptures(currentEnvironment());
    for (const std::string& name : unfinished)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(finished)) << "a client may still read a finished capture";
}

TEST_F(LuaScriptExecutorCapture, StartUpLeavesACaptureFolderThatIsNotTheUsersOwnAlone) {
    const fs::path temporary = environment_.root() / "tmp" / ("corvane-" + std::to_string(::geteuid()));
    fs::create_directories(environment_.root() / "elsewhere");
    std::ofstream(environment_.root() / "elsewhere" / ".corvane-capture-Ab12Cd") << "not ours to remove";
    fs::create_directories(temporary);
    fs::permissions(temporary, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(environment_.root() / "elsewhere", temporary / "Corvane");

    LuaScriptExecutor::removeUnfinishedCaptures(currentEnvironment());
    EXPECT_TRUE(fs::exists(environment_.root() / "elsewhere" / ".corvane-capture-Ab12Cd"));
}

TEST_F(LuaScriptExecutorCapture, ImagePathIsAbsoluteUnderARelativeTemporaryFolder) {
    struct WorkingFolder {
        fs::path previous = fs::current_path();
        ~WorkingFolder() { fs::current_path(previous); }
    };
    fs::path image;
    {
        const WorkingFolder restore;
        fs::current_path(environment_.root());
        ::setenv("TMPDIR", "tmp", 1);
        LuaScriptExecutorOptions options = runningTerminal();
        options.captureTool = tool_;
        LuaScriptExecutor executor("function captureBounds() return { 0, 0, 1, 1 } end", options);
        image = executor.captureScreen("/dev/pts/1", 1).imagePath;
    }
    EXPECT_TRUE(image.is_absolute()) << image;
    EXPECT_TRUE(fs::exists(image)) << image;
}

// The capture half with the capture program kept running: a fake that serves capture requests from its
// standard input as the real program does, recording each one as the one-shot fake records its run.
class LuaScriptExecutorKeptCapture : public LuaScriptExecutorCapture {
protected:
    void SetUp() override {
        LuaScriptExecutorCapture::SetUp();
        writeServingTool("printf 'PNG' > \"$path\"; printf '0 0\\n'");
    }

    /// A tool that answers each request with `answer`, a shell command that may use "$path"; `first`
    /// runs instead on its first start only.
    void writeServingTool(const std::string& answer, const std::string& first = ":") {
        const std::string once = (environment_.root() / "once").string();
        writeTool("echo $$ >> '" + starts().string() + "'\n" + "if [ ! -e '" + once + "' ]; then : > '" +
                  once + "'; " + first + "; fi\n" +
                  "while read -r count a b c d input; do\n"
                  "  x=$(head -c $a); r=$(head -c $b); rect=$(head -c $c); path=$(head -c $d)\n"
                  "  printf '%s\\n' \"$x\" \"$r\" \"$rect\" \"$path\" > '" +
                  log_.string() + "'\n  head -c $input > '" + log_.string() + "-input'\n  " + answer +
                  "\ndone\n");
    }

    LuaScriptExecutor keptExecutor(const std::string& bounds,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
        LuaScriptExecutorOptions options = runningTerminal();
        options.captureTool = tool_;
        options.keepCaptureToolRunning = true;
        options.captureDeadline = deadline;
        options.temporaryFolder = environment_.root() / "captures";
        return LuaScriptExecutor("function captureBounds(tty, windowId) return " + bounds + " end", options);
    }

    fs::path starts() const { return environment_.root() / "starts"; }

    std::size_t startCount() const {
        std::ifstream file(starts());
        std::size_t count = 0;
        for (std::string line; std::getline(file, line);)
            ++count;
        return count;
    }
};

TEST_F(LuaScriptExecutorKeptCapture, TheKeptToolGetsEachCaptureAsItsOwnRunWould) {
    struct Case {
        std::string bounds;
        std::int64_t windowId;
        std::string rectangle;
        std::string input;
    };
    const Case cases[] = {
        {"{ 100, 50, 900, 650 }", 1, "100,50,800,600", "$1\n"},
        {"{ -1280, 0, -200, 700, 'corvane-capture-1', 'S0 $7\\n' }", 7, "-1280,0,1080,700",
         "$7 corvane-capture-1\nS0 $7\n"},
        {"{ 10, 20, 10, 20 }", -3, "10,20,1,1", ""},
    };
    for (const Case& test : cases) {
        fs::remove(starts());
        LuaScriptExecutor executor = keptExecutor(test.bounds);
        for (int capture = 0; capture < 3; ++capture) {
            const fs::path image = executor.captureScreen("/dev/pts/1", test.windowId).imagePath;
            EXPECT_EQ(image.parent_path(), captureFolder());
            EXPECT_TRUE(fs::exists(image));
            EXPECT_EQ(toolArguments(), (std::vector<std::string>{"-x", "-R", test.rectangle, image.string()}))
                << test.bounds;
            EXPECT_EQ(toolInput(), test.input) << test.bounds;
        }
        EXPECT_EQ(startCount(), 1u) << "one program for every capture of an executor";
    }
}

TEST_F(LuaScriptExecutorKeptCapture, FailuresCarryTheStatusTheToolWouldExitWith) {
    struct Case {
        std::string answer;
        std::int64_t code;
    };
    const Case cases[] = {
        {"printf '1 31\\ncorvane-capture: no such window'", 1},
        {"printf 'PNG' > \"$path\"; printf '3 0\\n'", 3},
        {"printf '0 0\\n'", 0},
        {"kill -9 $$", 128 + 9},
    };
    for (const Case& test : cases) {
        writeServingTool(test.answer);
        LuaScriptExecutor executor = keptExecutor("{ 0, 0, 10, 10 }");
        EXPECT_EQ(failureOf([&] { executor.captureScreen("/dev/pts/1", 1); }),
                  PlatformError("Corvane.ScreenCapture", test.code))
            << test.answer;
    }
}

TEST_F(LuaScriptExecutorKeptCapture, KeptToolPastItsDeadlineIsKilledAndTheNextCaptureWorks) {
    // Writes part of its picture, then hangs; the tool started after it answers.
    writeServingTool("printf 'PNG' > \"$path\"; printf '0 0\\n'",
                     "read -r count a b c d input; head -c $((a + b + c)) > /dev/null; "
                     "printf 'PN' > \"$(head -c $d)\"; exec sleep 60");
    LuaScriptExecutor executor = keptExecutor("{ 0, 0, 10, 10 }", std::chrono::milliseconds(300));

    EXPECT_EQ(failureOf([&] { executor.captureScreen("/dev/pts/1", 1); }),
              PlatformError("Corvane.AppleScript", -2700, "Terminal AppleScript operation failed."));
    EXPECT_TRUE(fs::is_empty(captureFolder())) << "no half-written picture is left";

    EXPECT_TRUE(fs::exists(executor.captureScreen("/dev/pts/1", 1).imagePath));
    EXPECT_EQ(startCount(), 2u);
}

TEST_F(LuaScriptExecutorKeptCapture, KeptToolThatCannotStartGivesTheSystemError) {
    tool_ = environment_.root() / "no-such-tool";
    LuaScriptExecutor executor = keptExecutor("{ 0, 0, 1, 1 }");
    const PlatformError error = failureOf([&] { executor.captureScreen("/dev/pts/1", 1); });
    EXPECT_EQ(error.domain, "POSIX");
    EXPECT_EQ(error.code, ENOENT);
}

// A listing that reads a file when it starts and then takes a while, numbering the listings it makes.
TEST(LuaScriptExecutorListing, CallsWaitingTogetherShareOneListingThatStartedAfterThemAll) {
    testing::PrivateEnvironment environment;
    const fs::path state = environment.root() / "state";
    std::ofstream(state) << "before";
    const std::string source = R"(
local listings = 0
function listSessions()
    listings = listings + 1
    local seen = host.readFile(")" +
                               state.string() + R"(")
    host.run({ "sleep", "0.4" })
    return { { seen, listings, 0, 0, "", false, false } }
end
)";
    LuaScriptExecutor executor(source, runningTerminal());

    std::vector<TerminalTabSnapshot> first;
    std::thread early([&] { first = executor.listSessions(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::ofstream(state) << "after";
    std::vector<std::vector<TerminalTabSnapshot>> later(4);
    std::vector<std::thread> waiting;
    for (auto& result : later)
        waiting.emplace_back([&] { result = executor.listSessions(); });
    early.join();
    for (std::thread& thread : waiting)
        thread.join();

    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].tty, "before");
    for (const auto& result : later) {
        ASSERT_EQ(result.size(), 1u);
        // Not the listing under way when they arrived, and one listing for all of them.
        EXPECT_EQ(result[0].tty, "after");
        EXPECT_EQ(result[0].windowId, 2);
    }
}

} // namespace
} // namespace corvane
