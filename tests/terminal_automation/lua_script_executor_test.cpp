/*
 * Tests LuaScriptExecutor, which carries out terminal operations by calling named global handlers
 * in a Lua source, by giving it small inline scripts and checking the values, errors and arguments
 * that pass between C++ and Lua. Two stock sources help: recorder writes the typed arguments of
 * each call into a global that its listSessions hands back as a tab title, and lookup answers
 * tabsWithTTY with one tab. Every action on a tab takes a FoundTab, so tests first look the tab up
 * through findTabs and then pass it on. The capture fixture points the executor at a
 * FakeCaptureProgram and a private temporary folder to check requests, file names, folder modes,
 * deadlines and cleanup. The last test checks how listSessions calls made at the same time share a
 * listing.
 */
#include "bridge_models/caught_failure.hpp"
#include "bridge_models/uuid.hpp"
#include "support/call_bounds.hpp"
#include "support/captured_log.hpp"
#include "support/failure_of.hpp"
#include "support/fake_capture_program.hpp"
#include "support/private_environment.hpp"
#include "terminal_automation/capture_folder.hpp"
#include "terminal_automation/capture_request.hpp"
#include "terminal_automation/lua_script_executor.hpp"
#include "terminal_automation/terminal_script_source.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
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
local function fields(value)
    if type(value) ~= "table" then
        return tostring(value)
    end
    local keys, parts = {}, {}
    for key in pairs(value) do
        keys[#keys + 1] = key
    end
    table.sort(keys)
    for _, key in ipairs(keys) do
        parts[#parts + 1] = key .. "=" .. tostring(value[key])
    end
    return "{" .. table.concat(parts, ",") .. "}"
end
local function record(...)
    local parts = {}
    for index = 1, select("#", ...) do
        local value = select(index, ...)
        parts[#parts + 1] = math.type(value) or type(value)
        parts[#parts + 1] = fields(value)
    end
    last = table.concat(parts, " ")
end
function listSessions() return { { "", 0, 0, 0, last, false, false } } end
function sendCommand(...) record(...) end
function sendKey(...) record(...) end
function readOutput(...) record(...) return { "text", 4 } end
function focusSession(...) record(...) end
function tabsWithTTY(tty, ...)
    record(tty, ...)
    local number = string.match(tty, "(%d+)$") or "0"
    return { { tty, 7, 1, 1, "", false, true, "4021.1765630000.@7",
               place = { server = "4021 1765630000", window = "@7", session = "$7", pane = "%" .. number,
                         client = "client-" .. number } } }
end
function bridgeStatus(...) record(...) return { true, 3 } end
function systemEventsStatus(...) record(...) end
)";

// Reads back what the recorder last stored, through the title of the only tab its listSessions
// returns, so it works only with sources built on recorder. listSessions itself never calls
// record, so reading does not overwrite the value; it lasts until the next handler records.
std::string lastArguments(LuaScriptExecutor& executor) {
    return executor.listSessions(testing::patientCall()).at(0).title;
}

/// How the recorder writes the place of the tab that its lookup found with tty "/dev/pts/<number>".
std::string recordedPlace(const std::string& number) {
    // Follows the recorder's fields(): keys sorted and joined as key=value, with type() giving
    // "table" because math.type gives nil for a table. The tty key is present although the Lua
    // place table holds none, so the executor adds the tab's tty to the place it hands to each
    // handler.
    return "table {client=client-" + number + ",pane=%" + number + ",server=4021 1765630000,session=$7,tty=/dev/pts/" +
           number + ",window=@7}";
}

/// A lookup, for the scripts below that define none, that finds one tab with the tty it is given, in
/// window `lookupWindow` with identity `lookupIdentity` (1 and "4021.1765630000.@7" unless the script
/// sets them), at a place of its own.
const std::string lookup = R"(
function tabsWithTTY(tty)
    local window = lookupWindow or 1
    return { { tty, window, 1, 1, "", false, true, lookupIdentity or "4021.1765630000.@7",
               place = { server = "4021 1765630000", window = "@7", session = "$" .. window, pane = "%5",
                         client = "" } } }
end
)";

/// The one tab that a lookup of `tty` finds, as the bridge looks it up before it acts on it.
FoundTab lookedUp(LuaScriptExecutor& executor, const std::string& tty) {
    // No window is passed, so, as the capture tests show, the FoundTab carries no capture reading
    // and a later capture asks captureBounds itself.
    std::vector<FoundTab> found = executor.findTabs(testing::patientCall(), tty);
    // Each test acts on exactly one tab; any other count stops the test here instead of silently
    // using the wrong tab.
    if (found.size() != 1)
        throw std::runtime_error("the lookup found " + std::to_string(found.size()) + " tabs");
    return found[0];
}

// Each source either fails to parse or raises when the chunk runs; both count as failing to load
// and give the same fixed compile error with code -2700.
TEST(LuaScriptExecutorConstruction, SourceThatDoesNotLoadFailsWithCompileError) {
    // Each const char* literal is copied into a std::string so that the constructor and the
    // failure message get a string.
    for (const std::string source : {"function broken(", "error('chunk fails')", "return end"}) {
        const PlatformError error = failureOf([&] { LuaScriptExecutor executor(source, currentDate); });
        EXPECT_EQ(error, PlatformError("Corvane.AppleScript", -2700,
                                       "Bundled Terminal AppleScript failed to compile."))
            << source;
    }
}

// An empty chunk loads; a missing handler shows up only when it is called, as code -1708 with the
// generic operation message.
TEST(LuaScriptExecutorConstruction, EmptySourceLoadsAndEveryHandlerIsMissing) {
    LuaScriptExecutor executor("", currentDate);
    EXPECT_EQ(failureOf([&] { executor.listSessions(testing::patientCall()); }),
              PlatformError("Corvane.AppleScript", -1708, "Terminal AppleScript operation failed."));
}

TEST(LuaScriptExecutorConstruction, BundledPathsLieInsideTheApplicationFolder) {
    // Exactly two candidate paths are returned; only the first one's place inside the bundle is
    // checked, as is the helper program's path.
    const auto candidates = bundledScriptCandidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].filename(), "TerminalBridge.lua");
    EXPECT_EQ(candidates[0].parent_path().filename(), "Corvane_TerminalAutomation.bundle");
    EXPECT_EQ(candidates[0].parent_path().parent_path().filename(), "Resources");
    EXPECT_EQ(LuaScriptExecutor::bundledCaptureToolPath().parent_path().filename(), "Helpers");
    EXPECT_EQ(LuaScriptExecutor::bundledCaptureToolPath().filename(), "corvane-capture");
}

// A handler that finds no tmux server gives the status of a terminal that does not run, whatever count
// it adds; one that fails fails the status with its number.
TEST(LuaScriptExecutorStatus, AHandlerThatFindsNoServerGivesTheDefaultsOfATerminalThatDoesNotRun) {
    // Whatever count follows false, status reports zero windows and unknown permission.
    for (const char* reply : {"{ false }", "{ false, 7 }", "{ false, 0 }"}) {
        LuaScriptExecutor executor(std::string("function bridgeStatus() return ") + reply + " end",
                                   currentDate);
        EXPECT_EQ(executor.status(), TerminalRuntimeStatus(false, 0, AutomationPermission::unknown)) << reply;
    }
    // An error raised with a number is not folded into "not running": status throws with that
    // code.
    LuaScriptExecutor refused("function bridgeStatus() error({ number = -1743 }) end", currentDate);
    EXPECT_EQ(failureOf([&] { refused.status(); }).code, -1743);
}

// Worked cases: an empty table or nil counts as running with granted permission and a count of
// zero; a missing count reads as 0; items after the second are ignored; a first item that is the
// text 'yes' reads as not running.
TEST(LuaScriptExecutorStatus, ReplyShapes) {
    struct Case {
        std::string reply;
        TerminalRuntimeStatus expected;
    };
    const Case cases[] = {
        {"{ true, 3 }", {true, 3, AutomationPermission::granted}},
        {"{ false, 0 }", {false, 0, AutomationPermission::unknown}},
        {"{}", {true, 0, AutomationPermission::granted}},
        {"nil", {true, 0, AutomationPermission::granted}},
        {"{ true }", {true, 0, AutomationPermission::granted}},
        {"{ true, 2, 'ignored' }", {true, 2, AutomationPermission::granted}},
        {"{ 'yes', 4 }", {false, 0, AutomationPermission::unknown}},
    };
    for (const Case& test : cases) {
        LuaScriptExecutor executor("function bridgeStatus() return " + test.reply + " end", currentDate);
        EXPECT_EQ(executor.status(), test.expected) << test.reply;
    }
}

// requestAutomationAccess goes through bridgeStatus even though bridgeStatus answers not running;
// the second executor shows the same for requestSystemEventsAccess, because the error its
// systemEventsStatus raises reaches the caller.
TEST(LuaScriptExecutorStatus, ConsentCallsReachTheirHandlersEvenWhenTheTerminalIsNotRunning) {
    LuaScriptExecutor executor(recorder + "function bridgeStatus(...) record(...) return { false, 0 } end",
                               currentDate);
    executor.requestAutomationAccess();
    EXPECT_EQ(lastArguments(executor), "");
    LuaScriptExecutor failing("function bridgeStatus() return { false } end "
                              "function systemEventsStatus() error({ number = -1743 }) end",
                              currentDate);
    EXPECT_EQ(failureOf([&] { failing.requestSystemEventsAccess(); }).code, -1743);
}

// The error carries the script's number, and its message as the cause a log shows: on one line.
TEST(LuaScriptExecutorErrors, HandlerFailuresCarryTheScriptsNumberAndMessage) {
    // Worked cases: a table error gives its number and message; a trailing newline is trimmed and
    // inner line breaks, \n or \r\n, become single spaces; a bare number is taken as the code; a
    // text error gets -2700 with Lua's position prefix, which shows the chunk is named
    // TerminalBridge; a number that is not numeric, or no value at all, gives -2700 and no cause.
    struct Case {
        std::string raise;
        std::int64_t code;
        std::string cause; ///< empty: none
    };
    const Case cases[] = {
        {"error({ number = -1743 })", -1743, ""},
        {"error({ number = -600, message = 'no server' })", -600, "no server"},
        {"error({ number = -1728, message = \"tmux failed: can't find pane: %9\\n\" })", -1728,
         "tmux failed: can't find pane: %9"},
        {"error({ number = -2700, message = 'tmux failed: one\\ntwo\\r\\n' })", -2700,
         "tmux failed: one two"},
        {"error(-1728)", -1728, ""},
        {"error('plain text')", -2700, "TerminalBridge:1: plain text"},
        {"error({ message = 'no number' })", -2700, "no number"},
        {"error({ number = 'text' })", -2700, ""},
        {"error()", -2700, ""},
        {"local x = nil; return x.field", -2700,
         "TerminalBridge:1: attempt to index a nil value (local 'x')"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.raise);
        // Only listSessions is defined, so the chunk loads and the error happens when the handler
        // is called.
        LuaScriptExecutor executor("function listSessions() " + test.raise + " end", currentDate);
        const PlatformError expected("Corvane.AppleScript", test.code,
                                     "Terminal AppleScript operation failed.");
        // The PlatformError itself compares equal without the cause; the cause travels only in the
        // description checked below.
        EXPECT_EQ(failureOf([&] { executor.listSessions(testing::patientCall()); }), expected);
        std::string described;
        // A second call is made so the failure can be described while it is being handled:
        // describeCaughtFailure runs inside the catch block, and it puts the cause in parentheses
        // after the fixed message.
        try {
            executor.listSessions(testing::patientCall());
        } catch (const PlatformError&) {
            described = describeCaughtFailure();
        }
        EXPECT_EQ(described, test.cause.empty()
                                 ? std::string(expected.what())
                                 : std::string(expected.what()) +
                                       " (the terminal script's listSessions failed: " + test.cause + ")");
    }
}

// Every handler is replaced by refuse after lookup has defined tabsWithTTY, so lookedUp still
// succeeds while every operation fails. findTabs needs its own executor whose tabsWithTTY refuses.
// The two access requests fail through bridgeStatus and systemEventsStatus, and captureScreen
// fails through captureBounds before any capture program starts.
TEST(LuaScriptExecutorErrors, EveryOperationFailsWithItsHandlersError) {
    const std::string source = lookup + R"(
        local function refuse() error({ number = -1743 }) end
        bridgeStatus, listSessions, createWindow, sendCommand, sendKey = refuse, refuse, refuse, refuse, refuse
        readOutput, captureBounds, focusSession, systemEventsStatus = refuse, refuse, refuse, refuse
    )";
    LuaScriptExecutor executor(source, currentDate);
    // This lookup uses lookup's tabsWithTTY, which the refusing source left in place.
    const FoundTab tab = lookedUp(executor, "/dev/pts/1");
    LuaScriptExecutor refusingLookup("function tabsWithTTY() error({ number = -1743 }) end", currentDate);
    const std::vector<std::function<void()>> operations = {
        [&] { executor.status(); },
        [&] { executor.listSessions(testing::patientCall()); },
        [&] { refusingLookup.findTabs(testing::patientCall(), "/dev/pts/1"); },
        [&] { refusingLookup.findTabs(testing::patientCall(), "/dev/pts/1", 1); },
        [&] { executor.createWindow(testing::patientCall()); },
        [&] { executor.sendCommand(testing::patientCall(), "ls", tab, false); },
        [&] { executor.sendKey(testing::patientCall(), TerminalKey::tab, 1, tab, false); },
        [&] { executor.readOutput(testing::patientCall(), OutputSource::visible, 10, tab); },
        [&] { executor.captureScreen(testing::patientCall(), tab); },
        [&] { executor.focus(testing::patientCall(), tab); },
        [&] { executor.requestAutomationAccess(); },
        [&] { executor.requestSystemEventsAccess(); },
    };
    // The index in the message names the lambda whose code differed.
    for (std::size_t index = 0; index < operations.size(); ++index) {
        EXPECT_EQ(failureOf(operations[index]).code, -1743) << "operation " << index;
    }
}

// Items that are not tables, or that have fewer than seven entries, are dropped rather than
// failing the listing; an eighth entry does not make an item invalid.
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
                               currentDate);
    const std::vector<TerminalTabSnapshot> expected = {
        {"/dev/pts/1", 4, 1, 1, "first", false, true},
        {"/dev/pts/3", 5, 2, 1, "third", true, false},
    };
    EXPECT_EQ(executor.listSessions(testing::patientCall()), expected);
}

// Any reply that is not a table, even a number or a text, reads as no tabs.
TEST(LuaScriptExecutorReplies, ListSessionsWithoutItemsIsEmpty) {
    for (const std::string reply : {"{}", "nil", "42", "'text'"}) {
        LuaScriptExecutor executor("function listSessions() return " + reply + " end", currentDate);
        EXPECT_TRUE(executor.listSessions(testing::patientCall()).empty()) << reply;
    }
}

// Worked cases: a title of false or {} reads as ""; "yes" and 1 are not booleans and read as
// false; a tty of 12 and a title of 3 become text; the string "8" becomes window 8; 2.0 becomes 2
// but 2.5 becomes 0; and 4294967296 is out of range and becomes 0.
TEST(LuaScriptExecutorReplies, TabListItemsWithoutValuesReadAsDefaults) {
    LuaScriptExecutor executor(R"(
        function listSessions()
            return {
                { "", 7, 2, 3, false, "yes", 1 },
                { 12, "8", 2.0, 2.5, {}, true, true },
                { "/dev/pts/9", 4294967296, 1, 1, 3, false, false },
            }
        end)",
                               currentDate);
    const std::vector<TerminalTabSnapshot> expected = {
        {"", 7, 2, 3, "", false, false},
        {"12", 8, 2, 0, "", true, true},
        {"/dev/pts/9", 0, 1, 1, "3", false, false},
    };
    EXPECT_EQ(executor.listSessions(testing::patientCall()), expected);
}

// Bytes that do not form valid UTF-8 are replaced, not dropped or passed through, and valid
// sequences stay as they were; this holds for listSessions titles and readOutput text alike.
TEST(LuaScriptExecutorReplies, TextThatIsNotUTF8IsRepaired) {
    LuaScriptExecutor executor(lookup + R"(
        function listSessions() return { { "/dev/pts/1", 1, 1, 1, "bad \xff\xfe end \xe2\x82", false, false } } end
        function readOutput() return { "ok \xc3\xa9 \xc0\xaf \xed\xa0\x80", 9 } end)",
                               currentDate);
    EXPECT_EQ(executor.listSessions(testing::patientCall()).at(0).title,
              "bad \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD\xEF\xBF\xBD");
    // readOutput needs a tab, so lookup's tabsWithTTY supplies one for any tty, here "t".
    EXPECT_EQ(executor
                  .readOutput(testing::patientCall(), OutputSource::visible, 10, lookedUp(executor, "t"))
                  .text,
              "ok \xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Unlike listSessions, which skips short items, createWindow fails on a reply with six items, with
// code -1728 and no message.
TEST(LuaScriptExecutorReplies, CreateWindowNeedsSevenItems) {
    LuaScriptExecutor shortReply("function createWindow() return { '/dev/pts/1', 1, 1, 1, 'x', false } end",
                                 currentDate);
    EXPECT_EQ(failureOf([&] { shortReply.createWindow(testing::patientCall()); }),
              PlatformError("Corvane.AppleScript", -1728));

    LuaScriptExecutor fullReply(
        "function createWindow() return { '/dev/pts/1', 3, 1, 1, 'x', false, true } end", currentDate);
    EXPECT_EQ(fullReply.createWindow(testing::patientCall()),
              TerminalTabSnapshot("/dev/pts/1", 3, 1, 1, "x", false, true));
}

// The source reaches the handler as the text "history" or "visible", and the line count as an
// integer that is not capped (50000 arrives as 50000), followed by the place. The reply { "text",
// 4 } fills the text and its count.
TEST(LuaScriptExecutorReplies, ReadOutputKeepsTheRequestedSourceAndDoesNotCut) {
    LuaScriptExecutor executor(recorder, currentDate);
    const FoundTab tab = lookedUp(executor, "/dev/pts/4");
    EXPECT_EQ(executor.readOutput(testing::patientCall(), OutputSource::history, 2, tab),
              TerminalOutput("text", OutputSource::history, 4));
    EXPECT_EQ(lastArguments(executor), "string history integer 2 " + recordedPlace("4"));
    EXPECT_EQ(executor.readOutput(testing::patientCall(), OutputSource::visible, 50000, tab).source,
              OutputSource::visible);
    EXPECT_EQ(lastArguments(executor), "string visible integer 50000 " + recordedPlace("4"));

    // An empty reply gives empty text with a count of 0, and keeps the source that was requested.
    LuaScriptExecutor empty(lookup + "function readOutput() return {} end", currentDate);
    EXPECT_EQ(empty.readOutput(testing::patientCall(), OutputSource::history, 5, lookedUp(empty, "t")),
              TerminalOutput("", OutputSource::history, 0));
}

// Arguments per handler: sendCommand gets text, place and flag; sendKey gets key code, count,
// place and flag; readOutput gets source, count and place; focus gets only the place; tabsWithTTY
// gets the tty, plus the window when one is given; bridgeStatus gets none.
TEST(LuaScriptExecutorArguments, HandlersReceiveTheirArgumentsInOrder) {
    LuaScriptExecutor executor(recorder, currentDate);
    const FoundTab tab = lookedUp(executor, "/dev/pts/2");
    // The eighth item of the lookup's reply becomes the snapshot's identity, and its place table
    // becomes the TmuxPlace; pane and client follow the tty's trailing number, here 2.
    EXPECT_EQ(tab.tab, TerminalTabSnapshot("/dev/pts/2", 7, 1, 1, "", false, true, "4021.1765630000.@7"));
    EXPECT_EQ(tab.place, (TmuxPlace{"4021 1765630000", "@7", "$7", "%2", "client-2"}));
    EXPECT_FALSE(tab.capture) << "no capture follows";
    executor.sendCommand(testing::patientCall(), "echo 'hi'", tab, true);
    EXPECT_EQ(lastArguments(executor), "string echo 'hi' " + recordedPlace("2") + " boolean true");
    executor.sendCommand(testing::patientCall(), "ls", tab, false);
    EXPECT_EQ(lastArguments(executor), "string ls " + recordedPlace("2") + " boolean false");
    executor.sendKey(testing::patientCall(), TerminalKey::escape, 2, tab, false);
    EXPECT_EQ(lastArguments(executor), "integer 53 integer 2 " + recordedPlace("2") + " boolean false");
    executor.readOutput(testing::patientCall(), OutputSource::history, 30, tab);
    EXPECT_EQ(lastArguments(executor), "string history integer 30 " + recordedPlace("2"));
    executor.focus(testing::patientCall(), lookedUp(executor, "/dev/pts/3"));
    EXPECT_EQ(lastArguments(executor), recordedPlace("3"));
    executor.findTabs(testing::patientCall(), "/dev/pts/5");
    EXPECT_EQ(lastArguments(executor), "string /dev/pts/5");
    executor.findTabs(testing::patientCall(), "/dev/pts/5", 9);
    EXPECT_EQ(lastArguments(executor), "string /dev/pts/5 integer 9") << "a lookup for a capture of window 9";
    // A lookup of another tab, on this thread or another, leaves the action with the tab it is given.
    executor.findTabs(testing::patientCall(), "/dev/pts/3");
    std::thread([&] { executor.findTabs(testing::patientCall(), "/dev/pts/4"); }).join();
    executor.focus(testing::patientCall(), tab);
    EXPECT_EQ(lastArguments(executor), recordedPlace("2"));
    // status calls bridgeStatus with no arguments, which records the empty list.
    executor.status();
    EXPECT_EQ(lastArguments(executor), "");
}

// Only windows from 0 to 2147483647 are passed on: -1, 2^31 and 2^32 are all dropped, and
// tabsWithTTY gets the tty alone.
TEST(LuaScriptExecutorArguments, WindowIdOutsideThe32BitRangeNamesNoWindow) {
    LuaScriptExecutor executor(recorder, currentDate);
    for (const std::int64_t window : {-1LL, 1LL << 32, (1LL << 31)}) {
        executor.findTabs(testing::patientCall(), "/dev/pts/3", window);
        EXPECT_EQ(lastArguments(executor), "string /dev/pts/3") << window;
    }
}

// Key codes as the handler receives them; each of the 13 keys must produce exactly one sendKey
// call, whatever the repeat count.
TEST(LuaScriptExecutorKeys, EveryKeySendsItsKeyCodeInOneCall) {
    const std::pair<TerminalKey, int> table[] = {
        {TerminalKey::upArrow, 126},    {TerminalKey::downArrow, 125}, {TerminalKey::leftArrow, 123},
        {TerminalKey::rightArrow, 124}, {TerminalKey::returnKey, 36},  {TerminalKey::escape, 53},
        {TerminalKey::tab, 48},         {TerminalKey::deleteKey, 51},  {TerminalKey::forwardDelete, 117},
        {TerminalKey::home, 115},       {TerminalKey::end, 119},       {TerminalKey::pageUp, 116},
        {TerminalKey::pageDown, 121},
    };
    // The wrapper counts sendKey calls in a global, and createWindow returns that count as its
    // window id so the test can read it from C++.
    LuaScriptExecutor executor(
        recorder + "calls = 0\nlocal inner = sendKey\nfunction sendKey(...) calls = calls + 1; "
                   "inner(...) end\nfunction createWindow() return { '', calls, 0, 0, '', "
                   "false, false } end",
        currentDate);
    const FoundTab tab = lookedUp(executor, "/dev/pts/8");
    for (const auto& [key, code] : table) {
        executor.sendKey(testing::patientCall(), key, 5, tab, false);
        EXPECT_EQ(lastArguments(executor),
                  "integer " + std::to_string(code) + " integer 5 " + recordedPlace("8") + " boolean false");
    }
    // 13 calls for 13 keys sent with a count of 5 each: the count goes to the handler as an
    // argument and is not turned into repeated calls.
    EXPECT_EQ(executor.createWindow(testing::patientCall()).windowId, 13);
    // The final flag is passed through unchanged, here as true.
    executor.sendKey(testing::patientCall(), TerminalKey::returnKey, 1, tab, true);
    EXPECT_EQ(lastArguments(executor), "integer 36 integer 1 " + recordedPlace("8") + " boolean true");
}

// The capture half: a stand-in for the capture program records each request it is handed and writes
// (or does not write) the picture the request names.
class LuaScriptExecutorCapture : public ::testing::Test {
protected:
    // Each test starts with the fake program's default behaviour; tests that need other answers
    // write it again.
    void SetUp() override { fake_.write(); }

    // Captures go under a "captures" folder in the private root; the executor adds its own
    // "Corvane" folder beneath it, as captureFolder expects.
    LuaScriptExecutorOptions options(std::chrono::milliseconds deadline = std::chrono::seconds(30)) const {
        LuaScriptExecutorOptions options;
        options.captureTool = fake_.program;
        options.captureDeadline = deadline;
        options.temporaryFolder = environment_.root() / "captures";
        return options;
    }

    /// An executor whose lookup finds a tab in window `window` with `identity` and whose capture handler
    /// gives `bounds`.
    LuaScriptExecutor executorWithBounds(const std::string& bounds,
                                         std::chrono::milliseconds deadline = std::chrono::seconds(30),
                                         std::int64_t window = 1,
                                         const std::string& identity = "4021.1765630000.@7") const {
        // The two globals set the window and identity that lookup's tabsWithTTY reports; the
        // identity is put inside single quotes, so it must contain none.
        return LuaScriptExecutor("lookupWindow = " + std::to_string(window) + "\nlookupIdentity = '" + identity +
                                     "'\n" + lookup +
                                     "function captureBounds(place) return " + bounds + " end",
                                 currentDate, options(deadline));
    }

    // The capture folder the executor makes under the temporaryFolder given in options().
    fs::path captureFolder() const { return environment_.root() / "captures" / "Corvane"; }

    testing::PrivateEnvironment environment_;
    // The fake program, the file it writes each request to, and the file through which startCount
    // counts how often it was started.
    const testing::FakeCaptureProgram fake_{environment_.root() / "fake-capture",
                                            environment_.root() / "capture-request",
                                            environment_.root() / "starts"};
};

// Bounds are left, top, right, bottom; the rect is left, top, width, height, with each size at
// least 1. Worked: {100,50,900,650} gives 800x600; {30,40,10,0} has right before left and bottom
// above top, so it gives 1x1; items after the fourth are ignored.
TEST_F(LuaScriptExecutorCapture, RectangleFromTheBoundsAndAFileOfItsOwn) {
    struct Case {
        std::string bounds;
        ScreenRect rect;
    };
    const Case cases[] = {
        {"{ 100, 50, 900, 650 }", {100, 50, 800, 600}},
        {"{ 10, 20, 10, 20 }", {10, 20, 1, 1}},
        {"{ -1280, 0, -200, 700 }", {-1280, 0, 1080, 700}},
        {"{ 30, 40, 10, 0 }", {30, 40, 1, 1}},
        {"{ 8192, 0, 9192, 480, 77, 'more' }", {8192, 0, 1000, 480}},
    };
    for (const Case& test : cases) {
        // Clearing the start count so that the check below counts only this executor's program.
        fs::remove(fake_.starts);
        LuaScriptExecutor executor = executorWithBounds(test.bounds);
        for (int capture = 0; capture < 3; ++capture) {
            const fs::path image =
                executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"))
                    .imagePath;
            EXPECT_TRUE(image.is_absolute());
            EXPECT_EQ(image.parent_path(), captureFolder());
            const std::string name = image.filename().string();
            // 9 characters of "terminal-", a 36-character UUID and ".png" make 49.
            ASSERT_EQ(name.size(), std::string("terminal-").size() + 36 + 4) << name;
            EXPECT_EQ(name.substr(0, 9), "terminal-");
            EXPECT_TRUE(UUID::parse(name.substr(9, 36)).has_value());
            // The UUID in the name must be in the same form that uuidString produces after parsing
            // it.
            EXPECT_EQ(name.substr(9, 36), UUID::parse(name.substr(9, 36))->uuidString());
            EXPECT_EQ(name.substr(45), ".png");
            EXPECT_TRUE(fs::exists(image));
            const capture_exchange::Request request = fake_.lastRequest();
            EXPECT_EQ(request.rect, test.rect) << test.bounds;
            EXPECT_EQ(request.outputPath, image.string());
            EXPECT_EQ(request.window, 1) << "the window's tmux session";
            EXPECT_FALSE(request.reading);
        }
        // One program serves all three captures of an executor; it is started on the first capture
        // and kept running.
        EXPECT_EQ(fake_.startCount(), 1u) << "one program for every capture of an executor";
    }
}

// Window ids 0 and 2147483647 reach the request; -3 is out of range, so the request names no
// window.
TEST_F(LuaScriptExecutorCapture, NamesTheWindowInTheRequest) {
    for (const auto& [windowId, window] : {std::pair<std::int64_t, std::optional<long long>>{0, 0},
                                           {2147483647, 2147483647},
                                           {-3, std::nullopt}}) {
        LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 10, 10 }", std::chrono::seconds(30), windowId);
        executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"));
        EXPECT_EQ(fake_.lastRequest().window, window) << windowId;
    }
}

// An identity is accepted only as three dot-separated parts: a first number from 1 to 2147483647,
// a second number that is not negative, and '@' followed by a number up to 4294967295. Worked:
// "4021.1765630000.@7" gives {4021, 1765630000, 7}. A missing '@', a leading character, a fourth
// part, 0, or any number out of range gives no tab.
TEST_F(LuaScriptExecutorCapture, TheRequestCarriesTheTabItsLookupFound) {
    using Tab = screen_reading::TabIdentity;
    struct Case {
        std::string identity;
        std::optional<Tab> tab;
    };
    const Case cases[] = {
        {"4021.1765630000.@7", Tab{4021, 1765630000, 7}},
        {"2147483647.0.@4294967295", Tab{2147483647, 0, 4294967295}},
        {"", std::nullopt},
        // Identities that name no tab, or not all of it.
        {"4021.1765630000", std::nullopt},
        {"4021.1765630000.7", std::nullopt},
        {"x4021.1765630000.@7", std::nullopt},
        {"0.1765630000.@7", std::nullopt},
        {"2147483648.1765630000.@7", std::nullopt},
        {"4021.-1.@7", std::nullopt},
        {"4021.1765630000.@4294967296", std::nullopt},
        {"4021.1765630000.@7.8", std::nullopt},
        {"4021.1765630000.@", std::nullopt},
    };
    for (const Case& test : cases) {
        LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 10, 10 }", std::chrono::seconds(30), 1,
                                                        test.identity);
        executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"));
        EXPECT_EQ(fake_.lastRequest().tab, test.tab) << test.identity;
        // The free function tabIdentity parses exactly as the request did.
        EXPECT_EQ(tabIdentity(test.identity), test.tab) << test.identity;
    }
    // A valid identity is not enough: without a usable window, the request carries no tab.
    LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 10, 10 }", std::chrono::seconds(30), -3);
    executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"));
    EXPECT_FALSE(fake_.lastRequest().tab) << "without a window there is no tab of it";
}

// A reading is handed over only when the fifth bounds item is true and the screen key holds a
// table with a marker and text that are both texts; a reading put in as a plain list item does not
// count. The marker 'corvane-capture-other' is refused too.
TEST_F(LuaScriptExecutorCapture, HandsTheProgramTheScreenReadWithTheBounds) {
    const std::string marker = "corvane-capture-0123456789abcdef01234567";
    // Expected split of the text: what precedes the marker line, the pane that line names, then
    // what follows it.
    const screen_reading::ScreenReading reading{"S0 $1 1 80 24 0 %5 0 0 80 24 1 0 0 1\n", "%5", "text\n"};
    // The reading's output as a Lua text.
    const std::string output = "S0 $1 1 80 24 0 %5 0 0 80 24 1 0 0 1\\n" + marker + " %5\\ntext\\n";
    const std::string screen = "{ marker = '" + marker + "', text = '" + output + "' }";
    struct Case {
        std::string bounds;
        bool handedOver;
    };
    const Case cases[] = {
        {"{ 0, 0, 10, 10, true, screen = " + screen + " }", true},
        // The script finds that the reading no longer stands for the capture.
        {"{ 0, 0, 10, 10, screen = " + screen + " }", false},
        {"{ 0, 0, 10, 10, false, screen = " + screen + " }", false},
        // A reply that holds no reading.
        {"{ 0, 0, 10, 10, true }", false},
        {"{ 0, 0, 10, 10, true, screen = { marker = '" + marker + "' } }", false},
        {"{ 0, 0, 10, 10, true, screen = { marker = '" + marker + "', text = 7 } }", false},
        {"{ 0, 0, 10, 10, true, screen = { marker = 'corvane-capture-other', text = '" + output + "' } }",
         false},
        // The reading as an item of the bounds is no reading.
        {"{ 0, 0, 10, 10, true, { '" + marker + "', '" + output + "' } }", false},
    };
    for (const Case& test : cases) {
        LuaScriptExecutor executor = executorWithBounds(test.bounds);
        executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"));
        EXPECT_EQ(fake_.lastRequest().reading, test.handedOver ? std::optional(reading) : std::nullopt)
            << test.bounds;
    }
    // With the window -1 the same reply gives neither a reading nor a window in the request.
    LuaScriptExecutor executor = executorWithBounds(cases[0].bounds, std::chrono::seconds(30), -1);
    executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"));
    EXPECT_FALSE(fake_.lastRequest().reading) << "without a window id there is no window, nor its reading";
    EXPECT_FALSE(fake_.lastRequest().window);
}

// The lookup adds a capture entry only when it is given a window; the executor keeps it in
// FoundTab.capture only when exactly one tab is found, the window is in range and matches the
// tab's window, and the tab has an identity. captureScreen then uses that reading instead of
// asking captureBounds.
TEST_F(LuaScriptExecutorCapture, ACaptureTakesTheScreenItsLookupReadForItsWindow) {
    // A lookup whose reply holds capture bounds with a reading of the screen; the capture's own handler
    // gives bounds without one, so a request that carries the reading came from the lookup.
    const std::string marker = "corvane-capture-0123456789abcdef01234567";
    const screen_reading::ScreenReading reading{"S0 $1 1 80 24 0 %5 0 0 80 24 1 0 0 1\n", "%5", "text\n"};
    const std::string output = "S0 $1 1 80 24 0 %5 0 0 80 24 1 0 0 1\\n" + marker + " %5\\ntext\\n";
    const std::string prepared =
        "{ 0, 0, 10, 10, true, screen = { marker = '" + marker +
        "', text = '" + output + "' } }";
    const std::string place = "place = { server = '4021 1765630000', window = '@7', session = '$1', pane = '%5', "
                              "client = '' }";
    // tabs.capture is nil when findTabs passes no window, since `window and ...` gives nil then;
    // /dev/pts/9 makes the reply hold two tabs.
    LuaScriptExecutor executor(
        "function tabsWithTTY(tty, window) local tabs = { { tty, 1, 1, 1, '', false, true, "
        "'4021.1765630000.@7', " + place + " } } if tty == '/dev/pts/9' then tabs[2] = tabs[1] end "
        "tabs.capture = window and " + prepared +
            " return tabs end\nfunction captureBounds() return { 0, 0, 10, 10 } end",
        currentDate, options());
    const auto found = [&](const std::string& tty, std::optional<std::int64_t> window) {
        return executor.findTabs(testing::patientCall(), tty, window);
    };
    const auto readingOf = [&](const FoundTab& tab) {
        executor.captureScreen(testing::patientCall(), tab);
        return fake_.lastRequest().reading;
    };

    // The capture key is not an item of the list, so only one tab comes back.
    const std::vector<FoundTab> forCapture = found("/dev/pts/1", 1);
    ASSERT_EQ(forCapture.size(), 1u) << "the screen is no tab";
    ASSERT_TRUE(forCapture[0].capture);
    EXPECT_EQ(readingOf(forCapture[0]), reading);
    // The tab identity in the request comes from the lookup whether or not a reading was carried.
    EXPECT_EQ(fake_.lastRequest().tab, (screen_reading::TabIdentity{4021, 1765630000, 7}));

    // A lookup for an action, or one that reads no screen for the tab, leaves the capture to read for itself.
    EXPECT_FALSE(readingOf(found("/dev/pts/1", std::nullopt).at(0))) << "no capture followed the lookup";
    EXPECT_EQ(fake_.lastRequest().tab, (screen_reading::TabIdentity{4021, 1765630000, 7}));
    for (const FoundTab& tab : found("/dev/pts/9", 1))
        EXPECT_FALSE(tab.capture) << "two tabs: none of them";
    EXPECT_FALSE(found("/dev/pts/1", 2).at(0).capture) << "the tab is in another window";
    // -1 and 2^32 are outside the window range, so no window reaches the script and the capture
    // entry is nil.
    EXPECT_FALSE(found("/dev/pts/1", -1).at(0).capture) << "no window: nothing to read for it";
    EXPECT_FALSE(found("/dev/pts/1", 1LL << 32).at(0).capture);
    // An empty identity names no tab a lookup found.
    LuaScriptExecutor anonymous(
        "function tabsWithTTY(tty, window) return { { tty, 1, 1, 1, '', false, true, " + place + " }, "
        "capture = " +
            prepared + " } end",
        currentDate, options());
    EXPECT_FALSE(anonymous.findTabs(testing::patientCall(), "/dev/pts/1", 1).at(0).capture);
}

// Each capture gets a new file name; the folder is made with mode 0700 and belongs to the
// effective user.
TEST_F(LuaScriptExecutorCapture, EveryCaptureGetsItsOwnFileInAPrivateFolder) {
    LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 100, 100 }");
    const std::string first =
        executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"))
            .imagePath;
    const std::string second =
        executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"))
            .imagePath;
    EXPECT_NE(first, second);
    struct stat info {};
    // lstat is used so that a link would be inspected itself rather than the folder it points to.
    ASSERT_EQ(::lstat(captureFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

// Fewer than four bounds fail with ScreenCapture -1728 before the capture folder is created or the
// program is started.
TEST_F(LuaScriptExecutorCapture, FewerThanFourBoundsFailBeforeTheFolderOrTheProgram) {
    for (const std::string bounds : {"{ 1, 2, 3 }", "{}", "nil"}) {
        LuaScriptExecutor executor = executorWithBounds(bounds);
        EXPECT_EQ(failureOf([&] {
                      executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"));
                  }),
                  PlatformError("Corvane.ScreenCapture", -1728))
            << bounds;
        EXPECT_FALSE(fs::exists(captureFolder()));
        EXPECT_EQ(fake_.startCount(), 0u);
    }
}

// The program answers with a status line, then a message. The status becomes the error code, even
// after a picture was written; status 0 without a picture fails with code 0; a program killed by a
// signal gives 128 plus the signal; status 2 is reported as the script's error for a tab that has
// changed.
TEST_F(LuaScriptExecutorCapture, FailuresCarryTheStatusTheProgramGives) {
    struct Case {
        std::string answer;
        PlatformError failure;
    };
    const Case cases[] = {
        {"printf '1 31\\ncorvane-capture: no such window'", PlatformError("Corvane.ScreenCapture", 1)},
        {"printf 'PNG' > \"$path\"; printf '3 0\\n'", PlatformError("Corvane.ScreenCapture", 3)},
        {"printf '0 0\\n'", PlatformError("Corvane.ScreenCapture", 0)},
        {"kill -9 $$", PlatformError("Corvane.ScreenCapture", 128 + 9)},
        // The window no longer holds the tab: as the script fails an action on a tab that has changed.
        {"printf '2 59\\ncorvane-capture: the tab has changed since it was looked up'",
         PlatformError("Corvane.AppleScript", -1728, "Terminal AppleScript operation failed.")},
    };
    for (const Case& test : cases) {
        fake_.write(test.answer);
        LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 10, 10 }");
        EXPECT_EQ(failureOf([&] {
                      executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"));
                  }),
                  test.failure)
            << test.answer;
    }
}

// A capture answered as failed leaves neither its picture nor the file of a program killed while writing;
// what another capture is writing meanwhile stays.
TEST_F(LuaScriptExecutorCapture, AFailedCaptureLeavesNothingOfItsOwnBehind) {
    // Shell commands that write the capture's unfinished file as the capture program names it.
    const std::string unfinished =
        "unfinished=\"$(dirname \"$path\")/.corvane-capture-$(basename \"$path\").Ab12Cd\"; printf 'PN' > "
        "\"$unfinished\"";
    struct Case {
        const char* name;
        std::string answer;
        std::chrono::milliseconds deadline = std::chrono::seconds(30);
    };
    const Case cases[] = {
        {"killed while writing", unfinished + "; kill -9 $$"},
        {"past its deadline while writing", unfinished + "; exec sleep 60", std::chrono::milliseconds(300)},
        {"killed after the picture was in place", "printf 'PNG' > \"$path\"; kill -9 $$"},
        {"failed after writing the picture", "printf 'PNG' > \"$path\"; printf '3 0\\n'"},
        {"answered success without a picture, its file left", unfinished + "; printf '0 0\\n'"},
    };
    // Another capture's unfinished file, with a different UUID, must be left alone; cleanup
    // removes only what belongs to the failed capture.
    const std::string another = ".corvane-capture-terminal-" + UUID::random().uuidString() + ".png.Xy12Zw";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The folder is emptied and made again after the executor is built, so that only `another`
        // is there before the capture runs.
        fs::remove_all(captureFolder());
        fake_.write(test.answer);
        LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 10, 10 }", test.deadline);
        fs::create_directories(captureFolder());
        std::ofstream(captureFolder() / another) << "another capture's";

        EXPECT_THROW(
            executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1")),
            PlatformError);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(captureFolder()))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{another});
    }
}

// The program's message, or the reason its answer could not be read, goes into the error's
// description and is not logged here; the error itself compares as ScreenCapture 1.
TEST_F(LuaScriptExecutorCapture, WhatAFailedProgramSaysTravelsWithItsErrorUnlogged) {
    struct Case {
        std::string answer;
        std::string described;
    };
    const Case cases[] = {
        {"printf '1 31\\ncorvane-capture: no such window'",
         "Corvane.ScreenCapture error 1 (the capture program failed: corvane-capture: no such "
         "window)"},
        // An answer that does not read as one: the program is ended, and the error says why.
        {"printf 'nonsense\\n'",
         "Corvane.ScreenCapture error 1 (the capture program failed: its answer does not read as one)"},
    };
    for (const Case& test : cases) {
        fake_.write(test.answer);
        LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 10, 10 }");
        // The log is captured while the call runs so that any line written during the failure
        // shows in the check below.
        const testing::CapturedLog log;
        std::string described;
        try {
            executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"));
        } catch (const PlatformError& error) {
            EXPECT_EQ(error, PlatformError("Corvane.ScreenCapture", 1)) << test.answer;
            described = describeCaughtFailure();
        }
        EXPECT_EQ(described, test.described);
        EXPECT_TRUE(log.lines().empty())
            << "the capture service that handles the error logs it: " << log.text();
    }
}

// With a 300 ms deadline the hanging program is killed, the capture fails with the script error
// -2700, and its partial picture is removed; the next capture starts a second program, which
// answers.
TEST_F(LuaScriptExecutorCapture, ProgramPastItsDeadlineIsKilledAndTheNextCaptureWorks) {
    // Writes part of its picture, then hangs; the program started after it answers.
    fake_.write(testing::FakeCaptureProgram::succeeds,
                testing::readCaptureRequest + "; printf 'PN' > \"$path\"; exec sleep 60");
    LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 10, 10 }", std::chrono::milliseconds(300));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] {
                  executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"));
              }),
              PlatformError("Corvane.AppleScript", -2700, "Terminal AppleScript operation failed."));
    // The 30-second bound shows the hang of 60 seconds was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_TRUE(fs::is_empty(captureFolder())) << "no half-written picture is left";

    EXPECT_TRUE(fs::exists(
        executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"))
            .imagePath));
    EXPECT_EQ(fake_.startCount(), 2u);
}

// The capture program runs only for what is left of its call: killed at the call's end, well before its
// own deadline, the capture fails as a call past its limit, and leaves no picture.
TEST_F(LuaScriptExecutorCapture, ProgramIsKilledAtItsCallsEndAndTheNextCaptureWorks) {
    fake_.write(testing::FakeCaptureProgram::succeeds,
                testing::readCaptureRequest + "; printf 'PN' > \"$path\"; exec sleep 60");
    LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 10, 10 }", std::chrono::seconds(60));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(testing::callEndOf([&] {
                  executor.captureScreen(CallBound::startingNow(std::chrono::milliseconds(300)),
                                         lookedUp(executor, "/dev/pts/1"));
              }),
              CallEndedError::Reason::pastLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_TRUE(fs::is_empty(captureFolder())) << "no half-written picture is left";

    // The default behaviour is written again so that the next start of the program succeeds.
    fake_.write();
    EXPECT_TRUE(fs::exists(
        executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"))
            .imagePath));
}

// A tool that does not exist fails when it is started, with the POSIX error ENOENT.
TEST_F(LuaScriptExecutorCapture, ProgramThatCannotStartGivesTheSystemError) {
    LuaScriptExecutorOptions noProgram = options();
    noProgram.captureTool = environment_.root() / "no-such-tool";
    LuaScriptExecutor executor(lookup + "function captureBounds() return { 0, 0, 1, 1 } end", currentDate, noProgram);
    const PlatformError error = failureOf([&] {
        executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"));
    });
    EXPECT_EQ(error.domain, "POSIX");
    EXPECT_EQ(error.code, ENOENT);
}

// A symbolic link where the capture folder should be is refused with a POSIX error before the
// program starts, and nothing is written in the folder it points to.
TEST_F(LuaScriptExecutorCapture, PlantedLinkInPlaceOfTheCaptureFolderIsRefused) {
    fs::create_directories(environment_.root() / "captures");
    fs::create_directory(environment_.root() / "elsewhere");
    fs::create_directory_symlink(environment_.root() / "elsewhere", captureFolder());
    LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 1, 1 }");
    EXPECT_EQ(failureOf([&] {
                  executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"));
              }).domain,
              "POSIX");
    EXPECT_EQ(fake_.startCount(), 0u);
    EXPECT_TRUE(fs::is_empty(environment_.root() / "elsewhere"));
}

// A folder that belongs to the user but has a wider mode is narrowed to 0700 and used; the 07777
// mask also checks that no special bits remain.
TEST_F(LuaScriptExecutorCapture, OwnCaptureFolderWithAnotherModeIsMadePrivate) {
    fs::create_directories(captureFolder());
    ::chmod(captureFolder().c_str(), 0777);
    LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 1, 1 }");
    EXPECT_TRUE(fs::exists(
        executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"))
            .imagePath));
    struct stat info {};
    ASSERT_EQ(::lstat(captureFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// Changing a folder's owner needs root, so the test runs only as root; the folder belongs to
// another user id and is left with its 0777 mode.
TEST_F(LuaScriptExecutorCapture, CaptureFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    fs::create_directories(captureFolder());
    ::chmod(captureFolder().c_str(), 0777);
    ASSERT_EQ(::chown(captureFolder().c_str(), 65534, 65534), 0);
    LuaScriptExecutor executor = executorWithBounds("{ 0, 0, 1, 1 }");
    EXPECT_EQ(failureOf([&] {
                  executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"));
              }).domain,
              "POSIX");
    EXPECT_EQ(fake_.startCount(), 0u) << "the capture program never ran";
    struct stat info {};
    ASSERT_EQ(::lstat(captureFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0777u) << "another user's folder is left as it is";
}

// With temporaryFolder empty, captures go to a per-user corvane-<euid> folder under the private
// environment's tmp folder.
TEST_F(LuaScriptExecutorCapture, DefaultFolderIsThePrivateTemporaryFolder) {
    LuaScriptExecutorOptions defaultFolder = options();
    defaultFolder.temporaryFolder.clear();
    LuaScriptExecutor executor(lookup + "function captureBounds() return { 0, 0, 1, 1 } end", currentDate,
                               defaultFolder);
    const fs::path image =
        executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"))
            .imagePath;
    EXPECT_EQ(image.parent_path(),
              environment_.root() / "tmp" / ("corvane-" + std::to_string(::geteuid())) / "Corvane");
}

// Cleanup on a folder that does not exist creates none. Removed: a hidden ".corvane-capture-" name
// with a six-character suffix, or one built on a terminal-<uuid>.png name. Kept: a seven-character
// suffix, no leading dot, another prefix, "terminal.png" without a UUID, and an empty name before
// the suffix. Finished pictures stay.
TEST_F(LuaScriptExecutorCapture, StartUpRemovesUnfinishedCapturesAndKeepsFinishedOnes) {
    const fs::path folder =
        environment_.root() / "tmp" / ("corvane-" + std::to_string(::geteuid())) / "Corvane";
    removeUnfinishedCaptures(currentEnvironment());
    EXPECT_FALSE(fs::exists(folder)) << "no capture folder is made for nothing";

    LuaScriptExecutorOptions defaultFolder = options();
    defaultFolder.temporaryFolder.clear();
    LuaScriptExecutor executor(lookup + "function captureBounds() return { 0, 0, 1, 1 } end", currentDate,
                               defaultFolder);
    const fs::path finished =
        executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"))
            .imagePath;
    ASSERT_EQ(finished.parent_path(), folder);
    // What capture programs killed while writing left, and what else stands there.
    const std::vector<std::string> unfinished = {".corvane-capture-Ab12Cd", ".corvane-capture-000000",
                                                 ".corvane-capture-terminal-" + UUID::random().uuidString() +
                                                     ".png.Ab12Cd"};
    const std::vector<std::string> others = {".corvane-capture-Ab12Cd7", "corvane-capture-Ab12Cd",
                                             ".history.json.Ab12Cd", ".corvane-capture-terminal.png.Ab12Cd7",
                                             ".corvane-capture-.Ab12Cd"};
    for (const std::string& name : unfinished)
        std::ofstream(folder / name) << "\x89PNG";
    for (const std::string& name : others)
        std::ofstream(folder / name) << "kept";

    removeUnfinishedCaptures(currentEnvironment());
    for (const std::string& name : unfinished)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(finished)) << "a client may still read a finished capture";
}

// The per-user folder is the user's own with mode 0700, but its Corvane entry is a link to another
// folder; cleanup must not follow the link.
TEST_F(LuaScriptExecutorCapture, StartUpLeavesACaptureFolderThatIsNotTheUsersOwnAlone) {
    const fs::path temporary = environment_.root() / "tmp" / ("corvane-" + std::to_string(::geteuid()));
    fs::create_directories(environment_.root() / "elsewhere");
    std::ofstream(environment_.root() / "elsewhere" / ".corvane-capture-Ab12Cd") << "not ours to remove";
    fs::create_directories(temporary);
    fs::permissions(temporary, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(environment_.root() / "elsewhere", temporary / "Corvane");

    removeUnfinishedCaptures(currentEnvironment());
    EXPECT_TRUE(fs::exists(environment_.root() / "elsewhere" / ".corvane-capture-Ab12Cd"));
}

// WorkingFolder puts the previous working folder back when the block ends, even if a check throws.
// TMPDIR is set to the relative "tmp" with the private root as working folder, and the image path
// must still come back absolute.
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
        LuaScriptExecutorOptions relativeFolder = options();
        relativeFolder.temporaryFolder.clear();
        LuaScriptExecutor executor(lookup + "function captureBounds() return { 0, 0, 1, 1 } end", currentDate,
                                   relativeFolder);
        image = executor.captureScreen(testing::patientCall(), lookedUp(executor, "/dev/pts/1"))
                    .imagePath;
    }
    EXPECT_TRUE(image.is_absolute()) << image;
    EXPECT_TRUE(fs::exists(image)) << image;
}

// A listing that reads a file when it starts and then takes a while, numbering the listings it makes.
TEST(LuaScriptExecutorListing, CallsWaitingTogetherShareOneListingThatStartedAfterThemAll) {
    testing::PrivateEnvironment environment;
    const fs::path state = environment.root() / "state";
    std::ofstream(state) << "before";
    // host.readFile and host.sleep are functions the executor gives to the script; listings counts
    // how many times the handler actually ran.
    const std::string source = R"(
local listings = 0
function listSessions()
    listings = listings + 1
    local seen = host.readFile(")" +
                               state.string() + R"(")
    host.sleep(400)
    return { { seen, listings, 0, 0, "", false, false } }
end
)";
    LuaScriptExecutor executor(source, currentDate);

    std::vector<TerminalTabSnapshot> first;
    std::thread early([&] { first = executor.listSessions(testing::patientCall()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::ofstream(state) << "after";
    std::vector<std::vector<TerminalTabSnapshot>> later(4);
    std::vector<std::thread> waiting;
    for (auto& result : later)
        waiting.emplace_back([&] { result = executor.listSessions(testing::patientCall()); });
    early.join();
    for (std::thread& thread : waiting)
        thread.join();

    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].tty, "before");
    for (const auto& result : later) {
        ASSERT_EQ(result.size(), 1u);
        // Not the listing under way when they arrived, and one listing for all of them.
        EXPECT_EQ(result[0].tty, "after");
        // windowId holds the listing number, so 2 means all four later calls were answered by a
        // single second listing.
        EXPECT_EQ(result[0].windowId, 2);
    }
}

} // namespace
} // namespace corvane
