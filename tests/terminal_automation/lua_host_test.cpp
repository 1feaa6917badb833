#include "terminal_automation/lua_host.hpp"
#include "terminal_automation/private_environment.hpp"
#include "terminal_automation/script_host_library.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace corvane {
namespace {

ScriptValue callScript(const std::string& source, const std::string& handler,
                       const std::vector<ScriptArgument>& arguments = {}) {
    LuaHost host(source, terminalScriptLibrary());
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

TEST(LuaHost, SelfReferencingReplyEndsInsteadOfRecursingForever) {
    const ScriptValue reply = callScript("function f() local t = {} t[1] = t return t end", "f");
    EXPECT_TRUE(reply.isList());
}

TEST(LuaHost, ErrorsCarryTheirNumber) {
    struct Case {
        std::string body;
        std::optional<std::int64_t> number;
    };
    const Case cases[] = {
        {"error({ number = -1743, message = 'refused' })", -1743},
        {"error(-600)", -600},
        {"error({ number = 1.5 })", std::nullopt},
        {"error('text')", std::nullopt},
        {"error(setmetatable({}, { __index = function() error('boom') end }))", std::nullopt},
    };
    for (const Case& test : cases) {
        try {
            callScript("function f() " + test.body + " end", "f");
            ADD_FAILURE() << "no error from " << test.body;
        } catch (const ScriptCallError& error) {
            EXPECT_EQ(error.number, test.number) << test.body;
        }
    }
    try {
        callScript("x = 1", "x");
        ADD_FAILURE() << "a value that is not a function was called";
    } catch (const ScriptCallError& error) {
        EXPECT_EQ(error.number, -1708);
    }
}

TEST(LuaHost, HostKeepsWorkingAfterAFailedCall) {
    LuaHost host("n = 0 function f() n = n + 1 if n == 1 then error({ number = 5 }) end return n end",
                 terminalScriptLibrary());
    EXPECT_THROW(host.call("f", {}), ScriptCallError);
    EXPECT_EQ(host.call("f", {}).integer, 2);
}

TEST(LuaHost, SourceThatDoesNotLoadOrFailsWhileRunningIsRefused) {
    EXPECT_THROW(LuaHost("function (", terminalScriptLibrary()), ScriptLoadError);
    EXPECT_THROW(LuaHost("error('at load')", terminalScriptLibrary()), ScriptLoadError);
    EXPECT_THROW(LuaHost("\x1bLua", terminalScriptLibrary()), ScriptLoadError); // no precompiled chunks
}

TEST(LuaHost, ScriptReachesTheSystemOnlyThroughTheHost) {
    EXPECT_EQ(
        textReply(
            "function f() return tostring(os) .. tostring(io) .. tostring(require) .. tostring(load) .. "
            "tostring(dofile) .. tostring(loadfile) .. tostring(debug) .. tostring(package) end"),
        "nilnilnilnilnilnilnilnil");
}

TEST(LuaHost, HostRunPassesArgumentsAndInputWithoutAShell) {
    const ScriptValue reply = callScript("function f() local s, o, e = host.run({ 'sh', '-c', 'cat; printf "
                                         "\"%s\" \"$1\" >&2; exit 4', 'sh', '$(id) ;' }, "
                                         "'in put') return { s, o, e } end",
                                         "f");
    ASSERT_EQ(reply.items.size(), 3u);
    EXPECT_EQ(reply.items[0].integer, 4);
    EXPECT_EQ(reply.items[1].text, "in put");
    EXPECT_EQ(reply.items[2].text, "$(id) ;");

    const ScriptValue missing =
        callScript("function f() return { host.run({ '/nonexistent/program' }) } end", "f");
    EXPECT_EQ(missing.items.at(0).integer, 127);

    EXPECT_THROW(callScript("function f() return host.run({ 'echo', 5 }) end", "f"), ScriptCallError);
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

} // namespace
} // namespace corvane
