#pragma once

#include "terminal_automation/script_value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct lua_State;

namespace corvane {

/// What the host offers a script, as the fields of its global table "host".
struct HostLibrary {
    using Function = int (*)(lua_State*);
    std::vector<std::pair<std::string, Function>> functions;
    std::vector<std::pair<std::string, std::int64_t>> integers;
};

/// The script source did not load, or its chunk raised an error while it ran.
struct ScriptLoadError {
    std::string message;
};

/// A handler raised an error. `number` is the error number it carried (an integer error value, or
/// a table with an integer field "number"), absent when it carried none.
struct ScriptCallError {
    std::optional<std::int64_t> number;
    std::string message;
};

/// An embedded Lua 5.4 interpreter holding one script. Loading the source runs its chunk once, which
/// defines the handlers as global functions; a handler call calls the global function of that name
/// with positional arguments and reads its first result. Only the base, string, table, math and utf8
/// libraries and the given host library are open: the script reaches the system through the host.
/// Not safe for concurrent use: its owner serialises the calls.
class LuaHost {
public:
    /// Throws ScriptLoadError when the source does not load or its chunk fails.
    LuaHost(const std::string& source, const HostLibrary& library, const std::string& chunkName = "script");
    ~LuaHost();
    LuaHost(const LuaHost&) = delete;
    LuaHost& operator=(const LuaHost&) = delete;

    /// Calls the global function `handler`; a missing handler fails with error number -1708.
    /// Throws ScriptCallError.
    ScriptValue call(const std::string& handler, const std::vector<ScriptArgument>& arguments);

private:
    lua_State* state_;
};

} // namespace corvane
