/*
 * Runs one Lua script for the host. The constructor opens a few libraries, drops file loading,
 * builds the global "host" table, keeps settings, objects and module sources in the registry, and
 * runs the main chunk. `call` pushes a handler's arguments, runs it under lua_pcall and turns its
 * first result into a ScriptValue through readValue. A failure to load or to run a handler becomes
 * a PlatformError whose cause is the script's message, flattened to one line. Host functions read
 * their settings and objects with hostSetting and hostObject, and raise errors through
 * raiseHostError.
 */
#include "terminal_automation/lua_host.hpp"

#include "bridge_models/caught_failure.hpp"
#include "platform/platform_error.hpp"

#include <cstdlib>
#include <lua.hpp>

namespace corvane {

namespace {

// A table nested this deep is read as an empty list, so a reply's depth bounds readValue's
// recursion, even for a table that contains itself.
constexpr int maximumReplyDepth = 16;

// Values of any other type (nil, functions, userdata) come back as a default-constructed
// ScriptValue.
ScriptValue readValue(lua_State* state, int index, int depth) {
    ScriptValue value;
    switch (lua_type(state, index)) {
    case LUA_TBOOLEAN:
        value.kind = ScriptValue::Kind::boolean;
        value.boolean = lua_toboolean(state, index) != 0;
        break;
    case LUA_TNUMBER:
        if (lua_isinteger(state, index)) {
            value.kind = ScriptValue::Kind::integer;
            value.integer = lua_tointeger(state, index);
        } else {
            value.kind = ScriptValue::Kind::real;
            value.real = lua_tonumber(state, index);
        }
        break;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        value.kind = ScriptValue::Kind::text;
        value.text.assign(text, length);
        break;
    }
    case LUA_TTABLE: {
        value.kind = ScriptValue::Kind::list;
        // lua_checkstack makes room for the key and value that lua_next pushes and for the element
        // read. When the stack cannot grow, the table is kept as an empty list and no error is
        // raised.
        if (depth >= maximumReplyDepth || !lua_checkstack(state, 3)) {
            break;
        }
        // Taken as an absolute index because every push below would shift a relative index such as
        // -1.
        const int table = lua_absindex(state, index);
        const lua_Unsigned length = lua_rawlen(state, table);
        value.items.reserve(static_cast<size_t>(length));
        // The sequence part comes first, from 1 up to the raw length, with raw access so no
        // metamethod runs. For {1, 2, nil, 4} the length may be 2 or 4, so an item after a hole
        // may be lost.
        for (lua_Unsigned position = 1; position <= length; ++position) {
            lua_rawgeti(state, table, static_cast<lua_Integer>(position));
            value.items.push_back(readValue(state, -1, depth + 1));
            lua_pop(state, 1);
        }
        lua_pushnil(state);
        // The second pass walks every key but keeps only string keys, as namedItems in lua_next's
        // order. Only string keys are read with lua_tolstring, because converting a number key in
        // place would break lua_next.
        while (lua_next(state, table) != 0) {
            if (lua_type(state, -2) == LUA_TSTRING) {
                size_t keyLength = 0;
                const char* key = lua_tolstring(state, -2, &keyLength);
                value.namedItems.emplace_back(std::string(key, keyLength), readValue(state, -1, depth + 1));
            }
            // Pops the value and leaves the key, which lua_next needs to find the next entry.
            lua_pop(state, 1);
        }
        break;
    }
    default:
        break;
    }
    return value;
}

/// The text on one line: each line break and other control character a space, the trailing ones gone.
std::string oneLine(std::string text) {
    for (char& character : text) {
        // Bytes 0x80 and up are kept, so UTF-8 text survives. For example, "a\nb\t" becomes "a b "
        // and then "a b".
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F)
            character = ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

/// Throws the script's failure to compile, with `message` as its cause; see LuaHost::LuaHost.
[[noreturn]] void throwLoadFailure(const std::string& message) {
    // Whatever went wrong, the caller sees this one compile failure; Lua's message travels only as
    // its cause.
    const PlatformError failure(platform_error_domains::scriptEngine,
                                platform_error_codes::generalScriptError,
                                "Bundled Terminal AppleScript failed to compile.");
    throwWithCause(failure, "the terminal script did not load: " + message);
}

/// Throws the platform's error of a failed call of `handler`; see LuaHost::call.
[[noreturn]] void throwCallFailure(const std::string& handler, std::optional<std::int64_t> number,
                                   const std::string& message, bool afterActing) {
    const PlatformError failure =
        scriptOperationError(number.value_or(platform_error_codes::generalScriptError));
    // The script's own words (tmux's message, or the fault's) stay with the error as its cause, for
    // whoever handles it to log; the script puts no command text or output in them.
    const std::string words = oneLine(message);
    // For handler "sendKey" and the message "no pane", the cause reads "the terminal script's
    // sendKey failed: no pane".
    std::string cause = "the terminal script's " + handler + " failed";
    if (!words.empty())
        cause += ": " + words;
    // A failure after acting is always an UnconfirmedActionError with a cause, even when the
    // script gave no words.
    if (afterActing)
        throwWithCause(UnconfirmedActionError(failure), cause + " (after it began to act)");
    // Without words the failure is thrown bare, with no cause attached.
    if (words.empty())
        throw failure;
    throwWithCause(failure, cause);
}

/// Throws the platform's error of a failed call of `handler` from the error value on top of the stack,
/// which it clears first.
[[noreturn]] void throwCallFailure(lua_State* state, const std::string& handler) {
    std::optional<std::int64_t> number;
    std::string message;
    bool afterActing = false;
    // The error value can be an integer (a number only), a table (fields number, afterActing and
    // message) or a string (a message only). Any other value carries neither, so the code falls
    // back to generalScriptError.
    if (lua_isinteger(state, -1)) {
        number = lua_tointeger(state, -1);
    } else if (lua_type(state, -1) == LUA_TTABLE) {
        lua_pushstring(state, "number");
        // The table sits at -2 under the pushed key; rawget keeps any __index of the script's from
        // running here.
        lua_rawget(state, -2);
        if (lua_isinteger(state, -1)) {
            number = lua_tointeger(state, -1);
        }
        lua_pop(state, 1);
        lua_pushstring(state, "afterActing");
        lua_rawget(state, -2);
        afterActing = lua_toboolean(state, -1) != 0;
        lua_pop(state, 1);
        lua_pushstring(state, "message");
        lua_rawget(state, -2);
        if (lua_type(state, -1) == LUA_TSTRING) {
            message = lua_tostring(state, -1);
        }
        lua_pop(state, 1);
    } else if (lua_type(state, -1) == LUA_TSTRING) {
        message = lua_tostring(state, -1);
    }
    // The stack is emptied before throwing, and the message has already been copied into a
    // std::string, since lua_tostring's pointer does not outlive the value.
    lua_settop(state, 0);
    throwCallFailure(handler, number, message, afterActing);
}

// Registry keys for the table of module texts and the cache of what each module returned, both out
// of the script's reach.
constexpr const char* moduleSources = "corvane.moduleSources";
constexpr const char* loadedModules = "corvane.loadedModules";

/// require(name); see LuaHost. Makes no C++ object: every error it raises is Lua's own.
int requireModule(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    lua_settop(state, 1);
    lua_getfield(state, LUA_REGISTRYINDEX, loadedModules); // 2
    // A cached result is on the stack at 3 and is returned as it is.
    if (lua_getfield(state, 2, name) != LUA_TNIL) {
        return 1;
    }
    lua_pop(state, 1);
    lua_getfield(state, LUA_REGISTRYINDEX, moduleSources); // 3
    if (lua_getfield(state, 3, name) != LUA_TSTRING) {     // 4
        return luaL_error(state, "no module named '%s'", name);
    }
    size_t length = 0;
    const char* source = lua_tolstring(state, 4, &length);
    lua_pushfstring(state, "=%s", name); // 5
    // Mode "t" accepts only text chunks, and "=name" makes Lua's messages name the module as
    // given. A compile error is raised again to the caller of require.
    if (luaL_loadbufferx(state, source, length, lua_tostring(state, 5), "t") != LUA_OK) {
        return lua_error(state);
    }
    // lua_call, not lua_pcall: an error in the module reaches require's caller, and nothing is
    // cached, so a later require runs the module again.
    lua_call(state, 0, 1);
    // A module that returns nothing is cached as true, so the non-nil cache entry keeps it from
    // running twice.
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        lua_pushboolean(state, 1);
    }
    // One copy goes into the cache and the other is returned.
    lua_pushvalue(state, -1);
    lua_setfield(state, 2, name);
    return 1;
}

void openLibrary(lua_State* state, const char* name, lua_CFunction opener) {
    // luaL_requiref also sets the library as a global; the copy it leaves on the stack is popped.
    luaL_requiref(state, name, opener, 1);
    lua_pop(state, 1);
}

} // namespace

// A missing or non-integer registry entry gives `fallback`. Settings share the registry's names
// with the module tables.
std::int64_t hostSetting(lua_State* state, const char* name, std::int64_t fallback) {
    lua_getfield(state, LUA_REGISTRYINDEX, name);
    const std::int64_t value = lua_isinteger(state, -1) ? lua_tointeger(state, -1) : fallback;
    lua_pop(state, 1);
    return value;
}

void* hostObject(lua_State* state, const char* name) {
    lua_getfield(state, LUA_REGISTRYINDEX, name);
    void* object = lua_islightuserdata(state, -1) ? lua_touserdata(state, -1) : nullptr;
    lua_pop(state, 1);
    return object;
}

// The abort is never reached, because luaL_error leaves by longjmp; it only keeps the function's
// [[noreturn]] promise.
void raiseHostError(lua_State* state, const char* message) {
    luaL_error(state, "host: %s", message);
    std::abort(); // luaL_error does not return
}

LuaHost::LuaHost(const ScriptSource& source, const HostLibrary& library, const std::string& chunkName)
    : state_(luaL_newstate()) {
    // luaL_newstate gives null when it cannot allocate the state.
    if (state_ == nullptr) {
        throwLoadFailure("Lua could not be started");
    }
    openLibrary(state_, LUA_GNAME, luaopen_base);
    openLibrary(state_, LUA_STRLIBNAME, luaopen_string);
    openLibrary(state_, LUA_TABLIBNAME, luaopen_table);
    openLibrary(state_, LUA_MATHLIBNAME, luaopen_math);
    openLibrary(state_, LUA_UTF8LIBNAME, luaopen_utf8);
    // The base library can still read and run files; the script has no business with either.
    for (const char* unsafe : {"dofile", "loadfile", "load"}) {
        lua_pushnil(state_);
        lua_setglobal(state_, unsafe);
    }

    // Fields are set in order (functions, then integers, then texts), so a later entry of the same
    // name replaces an earlier one.
    lua_createtable(
        state_, 0,
        static_cast<int>(library.functions.size() + library.integers.size() + library.texts.size()));
    for (const auto& [name, function] : library.functions) {
        lua_pushcfunction(state_, function);
        lua_setfield(state_, -2, name.c_str());
    }
    for (const auto& [name, value] : library.integers) {
        lua_pushinteger(state_, static_cast<lua_Integer>(value));
        lua_setfield(state_, -2, name.c_str());
    }
    for (const auto& [name, text] : library.texts) {
        lua_pushlstring(state_, text.data(), text.size());
        lua_setfield(state_, -2, name.c_str());
    }
    lua_setglobal(state_, "host");
    // Settings and objects go into the registry, not into "host", so the script cannot read or
    // change them.
    for (const auto& [name, value] : library.settings) {
        lua_pushinteger(state_, static_cast<lua_Integer>(value));
        lua_setfield(state_, LUA_REGISTRYINDEX, name.c_str());
    }
    // As light userdata, these objects are neither owned nor freed by Lua.
    for (const auto& [name, object] : library.objects) {
        lua_pushlightuserdata(state_, object);
        lua_setfield(state_, LUA_REGISTRYINDEX, name.c_str());
    }

    lua_createtable(state_, 0, static_cast<int>(source.modules.size()));
    for (const auto& [name, text] : source.modules) {
        lua_pushlstring(state_, text.data(), text.size());
        lua_setfield(state_, -2, name.c_str());
    }
    lua_setfield(state_, LUA_REGISTRYINDEX, moduleSources);
    lua_newtable(state_);
    lua_setfield(state_, LUA_REGISTRYINDEX, loadedModules);
    // The package library is not opened, so this require, which knows only the source's modules,
    // is the script's only require.
    lua_register(state_, "require", requireModule);

    // The "=" prefix makes Lua use the name as it stands in its messages.
    const std::string name = "=" + chunkName;
    if (luaL_loadbufferx(state_, source.main.data(), source.main.size(), name.c_str(), "t") != LUA_OK ||
        lua_pcall(state_, 0, 0, 0) != LUA_OK) {
        // The message is copied before lua_close frees the state that holds it.
        const std::string message = lua_type(state_, -1) == LUA_TSTRING ? lua_tostring(state_, -1) : "";
        lua_close(state_);
        state_ = nullptr;
        throwLoadFailure(oneLine(message));
    }
}

LuaHost::~LuaHost() {
    if (state_ != nullptr) {
        lua_close(state_);
    }
}

ScriptValue LuaHost::call(const std::string& handler, const std::vector<ScriptArgument>& arguments) {
    // Values left over from an earlier call are dropped, so the handler and its arguments start at
    // index 1.
    lua_settop(state_, 0);
    // Room for the handler, every argument and a margin for the records' tables.
    if (!lua_checkstack(state_, static_cast<int>(arguments.size()) + 4)) {
        throwCallFailure(handler, std::nullopt, "Too many arguments.", false);
    }
    // lua_getglobal pushes the value even when it is not a function, so the stack is cleared
    // before throwing.
    if (lua_getglobal(state_, handler.c_str()) != LUA_TFUNCTION) {
        lua_settop(state_, 0);
        throwCallFailure(handler, platform_error_codes::eventNotHandled, "No handler named " + handler + ".",
                         false);
    }
    for (const ScriptArgument& argument : arguments) {
        if (const auto* text = std::get_if<std::string>(&argument)) {
            lua_pushlstring(state_, text->data(), text->size());
        } else if (const auto* integer = std::get_if<std::int32_t>(&argument)) {
            lua_pushinteger(state_, *integer);
        } else if (const auto* record = std::get_if<ScriptRecord>(&argument)) {
            lua_createtable(state_, 0, static_cast<int>(record->fields.size()));
            for (const auto& [name, text] : record->fields) {
                lua_pushlstring(state_, text.data(), text.size());
                lua_setfield(state_, -2, name.c_str());
            }
        } else {
            lua_pushboolean(state_, std::get<bool>(argument) ? 1 : 0);
        }
    }
    // Only one result is kept: extra results are dropped, and a handler that returns none gives
    // nil, which readValue turns into a default ScriptValue.
    if (lua_pcall(state_, static_cast<int>(arguments.size()), 1, 0) != LUA_OK) {
        throwCallFailure(state_, handler);
    }
    // readValue copies every string it reads, so emptying the stack afterwards leaves the reply
    // whole.
    ScriptValue reply = readValue(state_, -1, 0);
    lua_settop(state_, 0);
    return reply;
}

} // namespace corvane
