#include "terminal_automation/script_host_library.hpp"

#include "bridge_models/grapheme.hpp"
#include "capture/virtual_screen.hpp"
#include "platform/child_process.hpp"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <lua.hpp>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

std::string_view checkedText(lua_State* state, int index) {
    size_t length = 0;
    const char* text = luaL_checklstring(state, index, &length);
    return std::string_view(text, length);
}

// Lua raises errors with longjmp, which skips C++ destructors: every argument is checked before any
// C++ object is made, and nothing raises while one lives.
int hostRun(lua_State* state) {
    luaL_checktype(state, 1, LUA_TTABLE);
    const bool hasInput = !lua_isnoneornil(state, 2);
    if (hasInput) {
        luaL_checktype(state, 2, LUA_TSTRING);
    }
    const lua_Unsigned count = lua_rawlen(state, 1);
    for (lua_Unsigned position = 1; position <= count; ++position) {
        const int type = lua_rawgeti(state, 1, static_cast<lua_Integer>(position));
        lua_pop(state, 1);
        if (type != LUA_TSTRING) {
            return luaL_error(state, "run: every argument must be a string");
        }
    }
    int status = 0;
    {
        std::vector<std::string> arguments;
        for (lua_Unsigned position = 1; position <= count; ++position) {
            lua_rawgeti(state, 1, static_cast<lua_Integer>(position));
            size_t length = 0;
            const char* argument = lua_tolstring(state, -1, &length);
            arguments.emplace_back(argument, length);
            lua_pop(state, 1);
        }
        std::optional<std::string> input;
        if (hasInput) {
            size_t length = 0;
            const char* text = lua_tolstring(state, 2, &length);
            input.emplace(text, length);
        }
        ChildProcessResult result;
        try {
            result = runChildProcess(arguments, input);
        } catch (const ChildProcessStartError& error) {
            result.exitStatus = 127;
            result.standardError = error.description;
        }
        status = result.exitStatus;
        lua_pushlstring(state, result.standardOutput.data(), result.standardOutput.size());
        lua_pushlstring(state, result.standardError.data(), result.standardError.size());
    }
    lua_pushinteger(state, status);
    lua_insert(state, -3);
    return 3;
}

int readSmallFile(lua_State* state, const char* path, lua_Integer limit) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        lua_pushnil(state);
        return 1;
    }
    std::string contents;
    char buffer[4096];
    while (static_cast<lua_Integer>(contents.size()) < limit) {
        const ssize_t readBytes = ::read(fd, buffer, sizeof buffer);
        if (readBytes < 0 && errno == EINTR) {
            continue;
        }
        if (readBytes <= 0) {
            break;
        }
        contents.append(buffer, static_cast<size_t>(readBytes));
    }
    ::close(fd);
    if (static_cast<lua_Integer>(contents.size()) > limit) {
        contents.resize(static_cast<size_t>(limit));
    }
    lua_pushlstring(state, contents.data(), contents.size());
    return 1;
}

int hostReadFile(lua_State* state) {
    const char* path = luaL_checkstring(state, 1);
    const lua_Integer limit = luaL_optinteger(state, 2, 65536);
    return readSmallFile(state, path, limit);
}

int hostRealPath(lua_State* state) {
    const char* path = luaL_checkstring(state, 1);
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr) {
        lua_pushnil(state);
    } else {
        lua_pushstring(state, resolved);
    }
    return 1;
}

int hostClock(lua_State* state) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    lua_pushinteger(state, std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    return 1;
}

int hostGraphemeCount(lua_State* state) {
    lua_pushinteger(state, static_cast<lua_Integer>(graphemeCount(checkedText(state, 1))));
    return 1;
}

int hostGraphemeSuffix(lua_State* state) {
    const std::string_view text = checkedText(state, 1);
    const lua_Integer count = luaL_checkinteger(state, 2);
    std::string suffix = graphemeSuffix(text, count);
    // Pushing may raise only on memory exhaustion; the text then leaks with the rest of the state.
    lua_pushlstring(state, suffix.data(), suffix.size());
    return 1;
}

} // namespace

HostLibrary terminalScriptLibrary() {
    HostLibrary library;
    library.functions = {
        {"run", hostRun},     {"readFile", hostReadFile},           {"realPath", hostRealPath},
        {"clock", hostClock}, {"graphemeCount", hostGraphemeCount}, {"graphemeSuffix", hostGraphemeSuffix},
    };
    library.integers = {
        {"cellWidth", virtual_screen::cellWidth},
        {"cellHeight", virtual_screen::cellHeight},
        {"windowStride", virtual_screen::windowStride},
    };
    return library;
}

} // namespace corvane
