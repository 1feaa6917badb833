#include "bridge_models/caught_failure.hpp"
#include "platform/platform_error.hpp"
#include "platform/tmux_invocation.hpp"
#include "support/fake_clock.hpp"
#include "support/private_environment.hpp"
#include "terminal_automation/lua_host.hpp"
#include "terminal_automation/script_host_library.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace corvane {
namespace {

const Clock systemDate = currentDate;

/// The terminal script's host library with the system's date, `bounds` and `runDeadline`.
HostLibrary library(ScriptRunBounds& bounds, std::chrono::milliseconds runDeadline) {
    return terminalScriptLibrary(systemDate, runDeadline, bounds);
}

/// The terminal script's host library with the system's date and no bound but a run deadline of ten
/// seconds.
HostLibrary library() {
    static ScriptRunBounds none;
    return library(none, std::chrono::seconds(10));
}

ScriptValue callScript(const std::string& source, const std::string& handler,
                       const std::vector<ScriptArgument>& arguments = {}) {
    LuaHost host(source, library());
    return host.call(handler, arguments);
}

std::string textReply(const std::string& source, const std::vector<ScriptArgument>& arguments = {}) {
    const ScriptValue reply = callScript(source, "f", arguments);
    EXPECT_EQ(reply.kind, ScriptValue::Kind::text) << source;
    return reply.text;
}

TEST(LuaHost, ArgumentsArriveWithTheirTypesAndRepliesKeepTheirShape) {
    EXPECT_EQ(textReply("function f(a, b, c, d) return string.format('%s %s %s %s', math.type(b), type(a), "
                        "tostring(c), tostring(d)) end",
                        {std::string("x\0y", 3), std::int32_t{-2147483647 - 1}, true, false}),
              "integer string true false");
    EXPECT_EQ(textReply("function f(a) return a end", {std::string("x\0y", 3)}), std::string("x\0y", 3));

    const ScriptValue reply =
        callScript("function f() return { 1, 2.5, 'three', { true }, nil, false } end", "f");
    ASSERT_TRUE(reply.isList());
    ASSERT_EQ(reply.items.size(), 6u);
    EXPECT_EQ(reply.items[0].kind, ScriptValue::Kind::integer);
    EXPECT_EQ(reply.items[1].kind, ScriptValue::Kind::real);
    EXPECT_EQ(reply.items[2].text, "three");
    ASSERT_EQ(reply.items[3].items.size(), 1u);
    EXPECT_TRUE(reply.items[3].items[0].boolean);
    EXPECT_EQ(reply.items[4].kind, ScriptValue::Kind::missing);
    EXPECT_EQ(reply.items[5].kind, ScriptValue::Kind::boolean);
}

TEST(LuaHost, RepliesKeepTheirItemsUnderTextKeys) {
    const ScriptValue reply =
        callScript("function f() local t = { 'a', 'b', screen = { marker = 'm', text = 't' } } "
                   "t[10] = 'past the sequence' t[true] = 'no text key' t.last = 7 return t end",
                   "f");
    ASSERT_TRUE(reply.isList());
    EXPECT_EQ(reply.items.size(), 2u);
    EXPECT_EQ(reply.namedItems.size(), 2u) << "only text keys are named items";
    const ScriptValue* screen = reply.namedItem("screen");
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->namedItem("marker"), nullptr);
    EXPECT_EQ(screen->namedItem("marker")->text, "m");
    EXPECT_EQ(screen->namedItem("text")->text, "t");
    ASSERT_NE(reply.namedItem("last"), nullptr);
    EXPECT_EQ(reply.namedItem("last")->integer, 7);
    EXPECT_EQ(reply.namedItem("missing"), nullptr);
    EXPECT_TRUE(callScript("function f() return { 1, 2 } end", "f").namedItems.empty());
}

TEST(LuaHost, SelfReferencingReplyEndsInsteadOfRecursingForever) {
    const ScriptValue reply = callScript("function f() local t = {} t[1] = t return t end", "f");
    EXPECT_TRUE(reply.isList());
}

/// How a failed script call fails: its error, whether that is the one of an action that may have been
/// done, and the error as a log shows it, cause included.
struct CallFailure {
    PlatformError error{"", 0};
    bool unconfirmed = false;
    std::string described;
};

CallFailure failureOfCall(LuaHost& host, const std::string& handler,
                          const std::vector<ScriptArgument>& arguments = {}) {
    CallFailure failure;
    try {
        host.call(handler, arguments);
        ADD_FAILURE() << handler << " did not fail";
    } catch (const PlatformError& error) {
        failure.error = error;
        failure.unconfirmed = dynamic_cast<const UnconfirmedActionError*>(&error) != nullptr;
        failure.described = describeCaughtFailure();
    } catch (const std::exception& error) {
        ADD_FAILURE() << handler << " failed with another error: " << error.what();
    }
    return failure;
}

// A handler's error becomes the platform's error of the script at once: the number it carried (-2700
// when none), the description of every failed operation, and the script's words on one line as the
// cause a log shows; marked after it began to act, the error of an action that may have been done.
TEST(LuaHost, AHandlersErrorIsThePlatformsErrorWithItsNumberAndItsMessageAsTheCause) {
    struct Case {
        std::string body;
        std::int64_t code;
        std::string cause; ///< what follows "the terminal script's f failed" in the cause; empty: no cause
        bool unconfirmed;
    };
    const Case cases[] = {
        {"error({ number = -1743, message = 'refused' })", -1743, ": refused", false},
        {"error(-600)", -600, "", false},
        {"error({ number = 1.5 })", -2700, "", false},
        {"error('text')", -2700, ": script:1: text", false},
        {"error({ message = 'one\\ntwo\\r\\n' })", -2700, ": one two", false},
        {"error(setmetatable({}, { __index = function() error('boom') end }))", -2700, "", false},
        {"error({ number = -1728, message = 'gone', afterActing = true })", -1728,
         ": gone (after it began to act)", true},
        {"error({ afterActing = true })", -2700, " (after it began to act)", true},
        {"error({ number = 5, afterActing = false })", 5, "", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.body);
        LuaHost host("function f() " + test.body + " end", library());
        const CallFailure failure = failureOfCall(host, "f");
        const PlatformError expected("Corvane.AppleScript", test.code,
                                     "Terminal AppleScript operation failed.");
        EXPECT_EQ(failure.error, expected);
        EXPECT_EQ(failure.unconfirmed, test.unconfirmed);
        EXPECT_EQ(failure.described,
                  test.cause.empty()
                      ? std::string(expected.what())
                      : std::string(expected.what()) + " (the terminal script's f failed" + test.cause + ")");
    }
}

TEST(LuaHost, AMissingHandlerFailsWithItsOwnNumber) {
    for (const char* source : {"x = 1", "", "function g() end"}) {
        SCOPED_TRACE(source);
        LuaHost host(source, library());
        const CallFailure failure = failureOfCall(host, "x");
        EXPECT_EQ(failure.error,
                  PlatformError("Corvane.AppleScript", -1708, "Terminal AppleScript operation failed."));
        EXPECT_FALSE(failure.unconfirmed);
        EXPECT_NE(failure.described.find("(the terminal script's x failed: No handler named x.)"),
                  std::string::npos)
            << failure.described;
    }
}

TEST(LuaHost, HostKeepsWorkingAfterAFailedCall) {
    LuaHost host("n = 0 function f() n = n + 1 if n == 1 then error({ number = 5 }) end return n end",
                 library());
    EXPECT_EQ(failureOfCall(host, "f").error.code, 5);
    EXPECT_EQ(host.call("f", {}).integer, 2);
}

/// The error with which a LuaHost of `source` fails to load, and the error as a log shows it.
std::pair<PlatformError, std::string> loadFailure(const ScriptSource& source) {
    try {
        LuaHost host(source, library());
        ADD_FAILURE() << "the script loaded";
    } catch (const PlatformError& error) {
        return {error, describeCaughtFailure()};
    }
    return {PlatformError("", 0), ""};
}

// A source that does not load, or whose main chunk or a module it requires fails, is the script's
// failure to compile, with Lua's words as the cause a log shows.
TEST(LuaHost, SourceThatDoesNotLoadOrFailsWhileRunningIsRefused) {
    struct Case {
        ScriptSource source;
        std::string cause;
    };
    const Case cases[] = {
        {"function (", "script:1: <name> expected near '('"},
        {"error('at load')", "script:1: at load"},
        {"\x1bLua", "attempt to load a binary chunk (mode is 't')"}, // no precompiled chunks
        {ScriptSource("require('broken')", {{"broken", "function ("}}), "broken:1: <name> expected near '('"},
        {ScriptSource("require('missing')", {{"other", ""}}), "script:1: no module named 'missing'"},
    };
    const PlatformError compileFailure("Corvane.AppleScript", -2700,
                                       "Bundled Terminal AppleScript failed to compile.");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.source.main);
        const auto [error, described] = loadFailure(test.source);
        EXPECT_EQ(error, compileFailure);
        EXPECT_EQ(described, std::string(compileFailure.what()) +
                                 " (the terminal script did not load: " + test.cause + ")");
    }
}

TEST(LuaHost, ScriptReachesTheSystemOnlyThroughTheHost) {
    EXPECT_EQ(textReply("function f() return tostring(os) .. tostring(io) .. tostring(load) .. "
                        "tostring(dofile) .. tostring(loadfile) .. tostring(debug) .. tostring(package) end"),
              "nilnilnilnilnilnilnil");
    // require reaches the script's own modules alone.
    for (const char* name : {"string", "os", "io", "package", "debug", "/etc/passwd", "lua_host_test"}) {
        EXPECT_THROW(callScript(std::string("function f() return require('") + name + "') end", "f"),
                     PlatformError)
            << name;
    }
}

// Each module runs once, at its first require, as a chunk named after it; what it returns is what every
// require of it gives, true when it returns nothing.
TEST(LuaHost, RequireRunsEachModuleOnceAndGivesWhatItReturned) {
    const ScriptSource source(R"(
        local counter = require("counter")
        local again = require("counter")
        local quiet = require("quiet")
        function f()
            local ok, failure = pcall(require, "faulty")
            return { counter.runs, again == counter, quiet, runs, failure }
        end)",
                              {{"counter", "runs = (runs or 0) + 1 return { runs = runs }"},
                               {"quiet", "local x = 1"},
                               {"faulty", "\n local x = nil; return x.field"}});
    LuaHost host(source, library());
    const ScriptValue reply = host.call("f", {});
    ASSERT_EQ(reply.items.size(), 5u);
    EXPECT_EQ(reply.items[0].integer, 1);
    EXPECT_TRUE(reply.items[1].boolean);
    EXPECT_TRUE(reply.items[2].boolean);
    EXPECT_EQ(reply.items[3].integer, 1);
    EXPECT_EQ(reply.items[4].text.rfind("faulty:2:", 0), 0u) << reply.items[4].text;

    // A main chunk whose module does not load, or is missing, does not load either.
    EXPECT_THROW(LuaHost(ScriptSource("require('broken')", {{"broken", "function ("}}), library()),
                 PlatformError);
    EXPECT_THROW(LuaHost(ScriptSource("require('missing')", {{"other", ""}}), library()), PlatformError);
}

/// A tmux on PATH that the script's runs reach instead of the real one. By its first command it writes
/// each argument it got on a line, then its input, then "err" to its standard error, and ends with
/// status 3 ("echo"); sleeps a minute ("slow"); or writes a MiB of "o" and 100 KiB of "e" ("large"). It
/// notes each run's first command as a line of `runs`.
class HostRunTmux : public ::testing::Test {
protected:
    HostRunTmux() {
        const std::filesystem::path bin = environment_.root() / "bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin / "tmux") << "#!/bin/sh\n"
                                    << "echo \"$2\" >> '" << runs_.string() << "'\n"
                                    << "case \"$2\" in\n"
                                    << "slow) sleep 60 ;;\n"
                                    << "large) head -c 1048576 /dev/zero | tr '\\000' o; "
                                       "head -c 102400 /dev/zero | tr '\\000' e >&2 ;;\n"
                                    << "*) printf '%s\\n' \"$@\"; cat; printf err >&2; exit 3 ;;\n"
                                    << "esac\n";
        std::filesystem::permissions(bin / "tmux", std::filesystem::perms::owner_all);
        ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    }

    /// The first commands of the runs that tmux started, in order.
    std::vector<std::string> runs() const {
        std::ifstream file(runs_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    /// failure(command): runs tmux with `command` and gives { false, number, message, notRun } of the
    /// failure it raised, or { true } when it ended.
    const std::string failureScript_ = R"(
        function failure(command)
            local ok, failed = pcall(host.runTmux, { command })
            if ok then return { true } end
            return { false, failed.number, failed.message, failed.notRun }
        end)";
    const testing::PrivateEnvironment environment_;
    const std::filesystem::path runs_ = environment_.root() / "runs";
};

TEST_F(HostRunTmux, RunsTmuxAsEveryPartRunsItWithTheScriptsArgumentsAndInputWithoutAShell) {
    const ScriptValue reply = callScript("function f() local s, o, e, started = host.runTmux({ 'echo', "
                                         "'-F', '#{pane_id} $(id)', ';', 'kill-server' }, 'in put') "
                                         "return { s, o, e, started, host.serverFormat } end",
                                         "f");
    ASSERT_EQ(reply.items.size(), 5u);
    EXPECT_EQ(reply.items[0].integer, 3);
    std::string expected;
    for (const std::string& argument : tmux_invocation::commandLine(
             {tmux_invocation::Option::utf8}, {"echo", "-F", "#{pane_id} $(id)", ";", "kill-server"}))
        expected += argument + "\n";
    EXPECT_EQ(reply.items[1].text, expected.substr(expected.find('\n') + 1) + "in put");
    EXPECT_EQ(reply.items[2].text, "err");
    EXPECT_TRUE(reply.items[3].boolean);
    EXPECT_EQ(reply.items[4].text, tmux_invocation::serverFormat);
}

TEST_F(HostRunTmux, ATmuxThatCannotStartIsToldApartFromOneThatFailed) {
    ::setenv("PATH", (environment_.root() / "nothing-here").c_str(), 1);
    const ScriptValue reply = callScript(
        "function f() local s, o, e, started = host.runTmux({ 'echo' }) return { s, o, e, started } end",
        "f");
    ASSERT_EQ(reply.items.size(), 4u);
    EXPECT_EQ(reply.items[0].integer, 127);
    EXPECT_EQ(reply.items[1].text, "");
    EXPECT_FALSE(reply.items[2].text.empty()) << "the reason";
    EXPECT_FALSE(reply.items[3].boolean);
}

TEST_F(HostRunTmux, OutputsComeBackWholeHoweverLarge) {
    const ScriptValue reply =
        callScript("function f() local s, o, e = host.runTmux({ 'large' }) return { s, o, e } end", "f");
    ASSERT_EQ(reply.items.size(), 3u);
    EXPECT_EQ(reply.items[0].integer, 0);
    EXPECT_EQ(reply.items[1].text, std::string(1048576, 'o'));
    EXPECT_EQ(reply.items[2].text, std::string(102400, 'e'));
}

// The arguments are checked before any C++ object is made: a wrong one raises a script error, starts no
// tmux, and leaves the host working.
TEST_F(HostRunTmux, ArgumentsThatAreNotTextsAreRefusedBeforeTmuxRuns) {
    LuaHost host(R"(
        local calls = {
            function() return host.runTmux() end,
            function() return host.runTmux('echo') end,
            function() return host.runTmux({ 'echo', 5 }) end,
            function() return host.runTmux({ 'echo', {} }) end,
            function() return host.runTmux({ 'echo' }, 5) end,
            function() return host.runTmux({ 'echo' }, {}) end,
        }
        function refused(index) return calls[index]() end
        function run() local status, output = host.runTmux({ 'echo' }) return { status, output } end)",
                 library());
    for (std::int32_t index = 1; index <= 6; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(failureOfCall(host, "refused", {index}).error.code, -2700);
        const ScriptValue reply = host.call("run", {});
        EXPECT_EQ(reply.items.at(0).integer, 3);
        EXPECT_EQ(reply.items.at(1).text, "-u\necho\n");
    }
    const std::string described = failureOfCall(host, "refused", {std::int32_t{3}}).described;
    EXPECT_NE(described.find("runTmux: every argument must be a string"), std::string::npos) << described;
    EXPECT_EQ(runs(), std::vector<std::string>(6, "echo")) << "only the calls with good arguments ran tmux";
}

// A tmux run that its deadline, the call's end, the call's cancellation or the application's stop ends
// raises a failure with the number of any failed operation, saying what became of tmux; `notRun` when
// tmux was not started.
TEST_F(HostRunTmux, ItsDeadlineTheOperationsEndAndTheStopEachEndARunAndTheNextRunWorks) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::chrono::milliseconds runDeadline;
        /// The bound of the call that runs tmux; none: the run's own deadline alone.
        std::function<std::optional<CallBound>()> call;
        const char* command;
        const char* message;
        bool notRun;
    };
    const auto none = [] { return std::optional<CallBound>(); };
    const Case cases[] = {
        {"past its deadline", 200ms, none, "slow", "tmux did not end in time and was killed", false},
        {"the operation ends first", 60s, [] { return std::optional(CallBound::startingNow(300ms)); }, "slow",
         "tmux was killed when the operation's time was over", false},
        {"the operation's time is over", 60s, [] { return std::optional(CallBound::startingNow(0ms)); },
         "echo", "tmux was not started: the operation's time was over", true},
        {"the operation was cancelled", 60s,
         [] { return std::optional(CallBound::startingNow(60s, [] { return true; })); }, "echo",
         "tmux was not started: the operation was cancelled", true},
    };
    const std::string script = failureScript_ + R"(
        function run() local status = host.runTmux({ 'echo' }) return status end)";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove(runs_);
        ScriptRunBounds bounds;
        LuaHost host(script, library(bounds, test.runDeadline));
        const std::optional<CallBound> call = test.call();
        bounds.call = call ? &*call : nullptr;
        const ScriptValue reply = host.call("failure", {std::string(test.command)});
        ASSERT_EQ(reply.items.size(), 4u);
        EXPECT_EQ(reply.items[1].integer, -2700);
        EXPECT_EQ(reply.items[2].text, test.message);
        EXPECT_EQ(reply.items[3].boolean, test.notRun);
        EXPECT_EQ(runs().size(), test.notRun ? 0u : 1u);
        bounds.call = nullptr;
        EXPECT_EQ(host.call("run", {}).integer, 3);
    }
}

TEST_F(HostRunTmux, AStoppedApplicationStopsTheRunningTmuxAndStartsNoOther) {
    ScriptRunBounds bounds;
    LuaHost host(failureScript_, library(bounds, std::chrono::seconds(60)));
    std::thread stopping([&] {
        // Once the slow tmux has noted its run, it is sleeping.
        while (runs().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        bounds.stop.stop();
    });
    const ScriptValue stopped = host.call("failure", {std::string("slow")});
    stopping.join();
    ASSERT_EQ(stopped.items.size(), 4u);
    EXPECT_EQ(stopped.items[1].integer, -2700);
    EXPECT_EQ(stopped.items[2].text, "tmux was stopped: the application is quitting");
    EXPECT_FALSE(stopped.items[3].boolean);

    const ScriptValue refused = host.call("failure", {std::string("echo")});
    ASSERT_EQ(refused.items.size(), 4u);
    EXPECT_EQ(refused.items[2].text, "tmux was not started: the application is quitting");
    EXPECT_TRUE(refused.items[3].boolean);
    EXPECT_EQ(runs(), std::vector<std::string>{"slow"});
}

TEST(LuaHost, HostReadsRecordsIntoNamedFields) {
    // Each record as "a=..,b=..,c=.." with "-" for a name left unset, one record a line. Field "b" is
    // measured, the others end with the unit separator.
    const std::string script = R"(
        function f(text, least)
            local names = { "a", "b", "c" }
            local lines = {}
            for _, record in ipairs(host.readRecords(text, names, { b = true }, least)) do
                local fields = {}
                for index, name in ipairs(names) do
                    fields[index] = name .. "=" .. (record[name] or "-")
                end
                lines[#lines + 1] = table.concat(fields, ",")
            end
            return table.concat(lines, "\n")
        end)";
    const struct {
        std::string text;
        std::int32_t least;
        std::string records;
    } cases[] = {
        {"1\x1f" "1:2" "3\x1f\n" "4\x1f" "1:5" "6\x1f\n", 3, "a=1,b=2,c=3\na=4,b=5,c=6"},
        // A measured field may hold any byte: newlines, separators, colons, digits, NUL.
        {std::string("x\x1f" "8:\x1f\0:9\n\n1:" "z\x1f\n", 15), 1, std::string("a=x,b=\x1f\0:9\n\n1:,c=z", 18)},
        // Records with too few fields are skipped; the last one may end without a newline.
        {"1\x1f\n\n" "7\x1f" "2:ab", 2, "a=7,b=ab,c=-"},
        {"\x1f" "0:" "\x1f", 3, "a=,b=,c="},
        // Reading stops at the first record that is not whole: a field ended by the newline, a measured
        // field longer than the text, a length without its colon, no length, or a field past the names.
        {"1\x1f" "1:x\n" "2\n" "3\x1f" "1:y\n", 1, "a=1,b=x,c=-"},
        {"1\x1f" "1:x\n" "2\x1f" "9:ab\n", 1, "a=1,b=x,c=-"},
        {"1\x1f" "1:x\n" "2\x1f" "12\n", 1, "a=1,b=x,c=-"},
        {"1\x1f" "1:x\n" "2\x1f" ":ab\n", 1, "a=1,b=x,c=-"},
        {"1\x1f" "1:x\n" "2\x1f" "99999999999999999999999:x\n", 1, "a=1,b=x,c=-"},
        {"1\x1f" "1:x" "3\x1f" "4\x1f\n", 1, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textReply(script, {c.text, c.least}), c.records) << c.text;
    }
    EXPECT_THROW(callScript("function f() return host.readRecords('a', {}, 5, 0) end", "f"), PlatformError);
}

// The window order is stamped with the date of the clock the host was given, as tmux stamps a session's
// activity with the date; the script's own deadlines run on the steady clock, which no change of the date
// moves.
TEST(LuaHost, HostGivesTheDateOfItsClockAndTheSteadyClockEachUnderItsOwnName) {
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    FakeClock clock(Date(std::chrono::seconds(4102444800) + microseconds(123456)));
    const Clock date = clock.clock();
    ScriptRunBounds bounds;
    LuaHost host("function date() return host.dateMicroseconds() end "
                 "function steady() return host.steadyMicroseconds() end",
                 terminalScriptLibrary(date, std::chrono::seconds(10), bounds));

    EXPECT_EQ(host.call("date", {}).integer, 4102444800123456);
    clock.set(Date(microseconds(1)));
    EXPECT_EQ(host.call("date", {}).integer, 1);
    EXPECT_EQ(clock.readings(), 2);

    const auto steadyNow = [] {
        return duration_cast<microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    const std::int64_t before = steadyNow();
    const ScriptValue reply = host.call("steady", {});
    const std::int64_t after = steadyNow();
    ASSERT_EQ(reply.kind, ScriptValue::Kind::integer);
    EXPECT_LE(before, reply.integer);
    EXPECT_LE(reply.integer, after);
    EXPECT_EQ(clock.readings(), 2) << "the steady clock is not the date's";

    // The end of the call that runs the script, on the same steady clock; none without a call.
    LuaHost bounded("function callEnd() return host.callEndMicroseconds() end",
                    terminalScriptLibrary(date, std::chrono::seconds(10), bounds));
    EXPECT_EQ(bounded.call("callEnd", {}).kind, ScriptValue::Kind::missing);
    const CallBound call = CallBound::startingNow(std::chrono::seconds(3));
    bounds.call = &call;
    EXPECT_EQ(bounded.call("callEnd", {}).integer,
              duration_cast<microseconds>(call.end().time_since_epoch()).count());
    bounds.call = nullptr;
}

TEST(LuaHost, HostReadsSmallFilesAndCountsGraphemes) {
    testing::PrivateEnvironment environment;
    const auto file = environment.root() / "small";
    std::ofstream(file) << "0123456789";
    EXPECT_EQ(textReply("function f(p) return host.readFile(p, 4) end", {file.string()}), "0123");
    EXPECT_EQ(
        callScript("function f(p) return host.readFile(p) end", "f", {(environment.root() / "none").string()})
            .kind,
        ScriptValue::Kind::missing);

    // e + combining acute, a flag, CR LF: three characters.
    const std::string text = "e\xCC\x81\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\r\n";
    EXPECT_EQ(callScript("function f(t) return host.graphemeCount(t) end", "f", {text}).integer, 3);
    EXPECT_EQ(textReply("function f(t) return host.graphemeSuffix(t, 2) end", {text}),
              "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\r\n");
}

/// The eighth field of /proc/<pid>/stat, counted from the command name's last closing parenthesis.
std::string foregroundGroupInStat(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field;
    for (int count = 0; count < 6; ++count) {
        fields >> field;
    }
    return field;
}

TEST(LuaHost, HostReadsTheForegroundGroupPastACommandNameThatLooksLikeFields) {
    testing::PrivateEnvironment environment;
    // A program whose command name holds a parenthesis and numbers, as a stat line's fields do.
    const auto program = environment.root() / "x) 1 2 3 4 5 6";
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string path = program.string();
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ), 0);
    const std::string childGroup = foregroundGroupInStat(child);
    const std::string ownGroup = foregroundGroupInStat(::getpid());
    const std::string script = "function f(pid) return host.foregroundGroup(pid) end";
    EXPECT_EQ(textReply(script, {std::to_string(child)}), childGroup);
    EXPECT_EQ(textReply(script, {std::to_string(::getpid())}), ownGroup);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    for (const std::string& pid :
         std::vector<std::string>{"", "0x1", "../self", std::string(40, '9'), std::to_string(child)}) {
        EXPECT_EQ(callScript(script, "f", {pid}).kind, ScriptValue::Kind::missing) << pid;
    }
}

/// The program /proc/<pid>/exe names now, or "" when it cannot be read.
std::string programOf(pid_t pid) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

TEST(LuaHost, HostReadsAProcesssProgramAfreshAfterAnExecOrItsFileIsRemovedAndNothingOnceItHasEnded) {
    testing::PrivateEnvironment environment;
    // After a line on its input the shell runs another program under its own command name.
    const auto other = environment.root() / "sh";
    std::filesystem::copy_file("/bin/sleep", other);
    std::filesystem::permissions(other, std::filesystem::perms::owner_all);
    const std::string command = "read line; exec '" + other.string() + "' 30";
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                          const_cast<char*>(command.c_str()), nullptr};
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, "/bin/sh", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    const std::string pid = std::to_string(child);

    // One host for every call, so that what it kept from one call is there in the next.
    LuaHost host("function f(pid) return { host.foregroundGroup(pid) } end", library());
    auto state = [&] {
        const ScriptValue reply = host.call("f", {pid});
        std::vector<std::string> texts;
        for (const ScriptValue& item : reply.items) {
            texts.push_back(item.text);
        }
        return texts;
    };
    const std::string shell = programOf(child);
    ASSERT_FALSE(shell.empty());
    EXPECT_EQ(state(), (std::vector<std::string>{foregroundGroupInStat(child), shell}));
    EXPECT_EQ(state(), (std::vector<std::string>{foregroundGroupInStat(child), shell}));

    ASSERT_EQ(::write(input[1], "go\n", 3), 3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (programOf(child) != other.string() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(programOf(child), other.string());
    EXPECT_EQ(state(), (std::vector<std::string>{foregroundGroupInStat(child), other.string()}));

    // The kernel then names the program as a removed file.
    std::filesystem::remove(other);
    ASSERT_NE(programOf(child), other.string());
    EXPECT_EQ(state(), (std::vector<std::string>{foregroundGroupInStat(child), programOf(child)}));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(input[1]);
    EXPECT_EQ(host.call("f", {pid}).items.size(), 0u)
        << "neither the group nor the program of a process that ended";
}

TEST(LuaHost, HostReadsTheStatesOfAListOfProcessesAsItReadsEachOne) {
    char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    pid_t sleeping = 0;
    pid_t ended = 0;
    ASSERT_EQ(::posix_spawn(&sleeping, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    ASSERT_EQ(::posix_spawn(&ended, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    ::kill(ended, SIGKILL);
    ::waitpid(ended, nullptr, 0);
    // Enough processes, some of them more than once, that the list is read on several threads.
    std::string pids;
    for (int index = 0; index < 300; ++index) {
        pids += std::to_string(index % 3 == 0 ? ::getpid() : sleeping) + ",";
    }
    pids += std::to_string(ended) + ",,abc,0x1," + std::string(40, '9');

    // Every process as "group|program", "-" for what is missing; a number in the list names none.
    LuaHost host(R"(
        local function described(groups, programs, count)
            local lines = {}
            for index = 1, count do
                lines[index] = (groups[index] or "-") .. "|" .. (programs[index] or "-")
            end
            return lines
        end
        local function listed(text)
            local pids = {}
            for pid in string.gmatch(text .. ",", "([^,]*),") do
                pids[#pids + 1] = pid
            end
            pids[#pids + 1] = 5
            return pids
        end
        function each(text)
            local pids = listed(text)
            local groups, programs = {}, {}
            for index, pid in ipairs(pids) do
                groups[index], programs[index] = host.foregroundGroup(tostring(pid) .. (type(pid) == "number" and "x" or ""))
            end
            return described(groups, programs, #pids)
        end
        function all(text)
            local pids = listed(text)
            local groups, programs = host.processStates(pids)
            return described(groups, programs, #pids)
        end)",
                 library());
    auto lines = [](const ScriptValue& reply) {
        std::vector<std::string> texts;
        for (const ScriptValue& item : reply.items) {
            texts.push_back(item.text);
        }
        return texts;
    };
    // Read as a list, then one by one.
    const std::vector<std::string> first = lines(host.call("all", {pids}));
    const std::vector<std::string> expected = lines(host.call("each", {pids}));
    ASSERT_EQ(expected.size(), 306u);
    EXPECT_EQ(expected[0], foregroundGroupInStat(::getpid()) + "|" + programOf(::getpid()));
    EXPECT_EQ(expected[1], foregroundGroupInStat(sleeping) + "|" + programOf(sleeping));
    EXPECT_EQ(expected[300], "-|-") << "a process that has ended";
    EXPECT_EQ(expected[305], "-|-") << "a number";
    EXPECT_EQ(first, expected);
    // The threads that share a list wait between lists and take each new one.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(lines(host.call("all", {pids})), expected);
    }
    ::kill(sleeping, SIGKILL);
    ::waitpid(sleeping, nullptr, 0);
}

TEST(LuaHost, HostReadsProcessesUnderALowLimitOfOpenFilesAndNoticesTheOnesThatEnded) {
    // Few descriptors to spare: each process's files are closed once read.
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const struct rlimit lowered { 64, limit.rlim_max };
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    LuaHost host(R"(
        function f(text)
            local pids = {}
            for pid in string.gmatch(text, "[^,]+") do
                pids[#pids + 1] = pid
            end
            local groups, programs = host.processStates(pids)
            local lines = {}
            for index = 1, #pids do
                lines[index] = (groups[index] or "-") .. "|" .. (programs[index] or "-")
            end
            return lines
        end)",
                 library());
    std::vector<pid_t> children(40);
    std::string pids;
    char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    for (pid_t& child : children) {
        ASSERT_EQ(::posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
        pids += std::to_string(child) + ",";
    }
    auto expected = [&](std::size_t ended) {
        std::vector<std::string> lines;
        for (std::size_t index = 0; index < children.size(); ++index) {
            lines.push_back(index < ended
                                ? "-|-"
                                : foregroundGroupInStat(children[index]) + "|" + programOf(children[index]));
        }
        return lines;
    };
    auto lines = [&] {
        std::vector<std::string> texts;
        for (const ScriptValue& item : host.call("f", {pids}).items) {
            texts.push_back(item.text);
        }
        return texts;
    };
    EXPECT_EQ(lines(), expected(0));
    EXPECT_EQ(lines(), expected(0));
    // Some of the processes end.
    for (std::size_t index = 0; index < 24; ++index) {
        ::kill(children[index], SIGKILL);
        ::waitpid(children[index], nullptr, 0);
    }
    EXPECT_EQ(lines(), expected(24));
    EXPECT_EQ(lines(), expected(24));
    for (std::size_t index = 24; index < children.size(); ++index) {
        ::kill(children[index], SIGKILL);
        ::waitpid(children[index], nullptr, 0);
    }
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// A host function whose C++ work throws, with an object that must be destroyed on the way out.
int destroyedObjects = 0;

struct CountsItsDestruction {
    ~CountsItsDestruction() { ++destroyedObjects; }
};

int throwingHostFunction(lua_State* state) {
    hostCall(state, [] {
        const CountsItsDestruction alive;
        const std::string text(100, 'x'); // owns memory of its own
        if (!text.empty()) {
            throw std::length_error("the work failed");
        }
    });
    return 0;
}

TEST(LuaHost, AnExceptionInAHostFunctionBecomesAScriptErrorAfterItsObjectsAreGone) {
    HostLibrary library;
    library.functions = {{"fails", throwingHostFunction}};
    LuaHost host(R"(
        function direct() host.fails() end
        function caught()
            local ok, message = pcall(host.fails)
            return { ok, message }
        end)",
                 library);
    destroyedObjects = 0;

    const CallFailure failure = failureOfCall(host, "direct");
    EXPECT_NE(failure.described.find("host: the work failed"), std::string::npos) << failure.described;
    EXPECT_EQ(failure.error.code, -2700);
    EXPECT_EQ(destroyedObjects, 1);

    const ScriptValue reply = host.call("caught", {});
    ASSERT_EQ(reply.items.size(), 2u);
    EXPECT_FALSE(reply.items[0].boolean);
    EXPECT_NE(reply.items[1].text.find("host: the work failed"), std::string::npos);
    EXPECT_EQ(destroyedObjects, 2);
}

} // namespace
} // namespace corvane
