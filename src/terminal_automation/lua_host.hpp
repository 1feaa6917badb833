#pragma once

#include "terminal_automation/script_value.hpp"

#include <cstdint>
#include <cstdio>
#include <exception>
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
    std::vector<std::pair<std::string, std::string>> texts;
    /// Values for the host functions alone, kept in the Lua registry out of the script's reach; a
    /// function reads one with hostSetting().
    std::vector<std::pair<std::string, std::int64_t>> settings;
    /// Objects of the host's own for its functions alone, kept as settings are; they must outlive the
    /// LuaHost. A function reads one with hostObject().
    std::vector<std::pair<std::string, void*>> objects;
};

/// The value of a HostLibrary setting, or `fallback` when the library has none of that name.
std::int64_t hostSetting(lua_State* state, const char* name, std::int64_t fallback);

/// The HostLibrary object of that name, or nullptr when the library has none.
void* hostObject(lua_State* state, const char* name);

/// Raises the Lua error "host: <message>"; does not return.
[[noreturn]] void raiseHostError(lua_State* state, const char* message);

/// Runs the C++ part of a host function and gives its result. Lua raises its errors with longjmp,
/// which neither unwinds C++ frames nor lets an exception through its own: so an exception that the
/// work throws ends here, and only once every object of the work is gone does it become a Lua error.
/// The work itself must not call anything that raises a Lua error.
template <class Work> auto hostCall(lua_State* state, Work&& work) -> decltype(work()) {
    char message[256] = "unknown failure";
    try {
        return work();
    } catch (const std::exception& error) {
        std::snprintf(message, sizeof message, "%s", error.what());
    } catch (...) {
    }
    raiseHostError(state, message);
}

/// The text of a script: its main chunk, and the modules that it and they may take with `require(name)`,
/// each the text of a chunk by its name.
struct ScriptSource {
    /// A script of one chunk.
    ScriptSource(std::string main) : main(std::move(main)) {}
    ScriptSource(const char* main) : main(main) {}
    ScriptSource(std::string main, std::vector<std::pair<std::string, std::string>> modules)
        : main(std::move(main)), modules(std::move(modules)) {}

    std::string main;
    std::vector<std::pair<std::string, std::string>> modules;
};

/// An embedded Lua 5.4 interpreter holding one script. Loading the source runs its main chunk once,
/// which defines the handlers as global functions; a handler call calls the global function of that
/// name with positional arguments and reads its first result. Only the base, string, table, math and
/// utf8 libraries, the given host library and `require` are open: the script reaches the system through
/// the host. `require(name)` runs the source's module of that name the first time, as a chunk named
/// after it, and gives what it returned (true for nothing) every time; it knows no other module.
/// Not safe for concurrent use: its owner serialises the calls.
class LuaHost {
public:
    /// Fails with the script's failure to compile, PlatformError "Corvane.AppleScript", -2700, "Bundled
    /// Terminal AppleScript failed to compile.", when the source does not load or its main chunk fails, a
    /// module it requires included; Lua's words are the error's cause (throwWithCause).
    LuaHost(const ScriptSource& source, const HostLibrary& library, const std::string& chunkName = "script");
    ~LuaHost();
    LuaHost(const LuaHost&) = delete;
    LuaHost& operator=(const LuaHost&) = delete;

    /// Calls the global function `handler`. A handler that raises an error fails with the platform's
    /// error of the script: PlatformError "Corvane.AppleScript", "Terminal AppleScript operation failed."
    /// and as code the number the error carried (an integer error value, or a table with an integer field
    /// "number"), -2700 when it carried none; an UnconfirmedActionError when the table's field
    /// "afterActing" was true, the handler's mark of a failure that came after it began to act on the
    /// terminal. The script's message (the table's field "message", or the text raised), on one line, is
    /// the error's cause (throwWithCause) for whoever handles it to log. A missing handler fails with code
    /// -1708.
    ScriptValue call(const std::string& handler, const std::vector<ScriptArgument>& arguments);

private:
    lua_State* state_;
};

} // namespace corvane
