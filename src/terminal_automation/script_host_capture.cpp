// windowArea, screenReading and splitAtMarker: what the terminal script shares with the capture program,
// the virtual screen it draws windows on and the tmux commands with which it reads a window's screen.

#include "capture_protocol/screen_reading.hpp"
#include "capture_protocol/virtual_screen.hpp"
#include "terminal_automation/lua_host.hpp"
#include "terminal_automation/script_host_functions.hpp"
#include "terminal_automation/script_host_support.hpp"

#include <lua.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::script_host {

/// windowArea(slot, columns, rows) -> left, top, right, bottom, or nil for a slot or size that has
/// no place on the virtual screen.
int hostWindowArea(lua_State* state) {
    const lua_Integer slot = luaL_checkinteger(state, 1);
    const lua_Integer columns = luaL_checkinteger(state, 2);
    const lua_Integer rows = luaL_checkinteger(state, 3);
    const std::optional<ScreenRect> area = virtual_screen::windowArea(slot, columns, rows);
    if (!area) {
        lua_pushnil(state);
        return 1;
    }
    lua_pushinteger(state, area->left);
    lua_pushinteger(state, area->top);
    lua_pushinteger(state, area->left + area->width);
    lua_pushinteger(state, area->top + area->height);
    return 4;
}

/// screenReading(window) -> marker, arguments; see terminalScriptLibrary().
int hostScreenReading(lua_State* state) {
    const std::string_view window = checkedText(state, 1);
    // Outside the frame, as the returned texts are.
    static thread_local std::vector<std::string> commands;
    hostCall(state, [&] {
        returnedText(0) = screen_reading::newMarker();
        commands = screen_reading::commandsAfterOthers(std::string(window), returnedText(0));
    });
    pushReturnedText(state, 0);
    lua_createtable(state, static_cast<int>(commands.size()), 0);
    for (std::size_t position = 0; position < commands.size(); ++position) {
        lua_pushlstring(state, commands[position].data(), commands[position].size());
        lua_rawseti(state, -2, static_cast<lua_Integer>(position + 1));
    }
    return 2;
}

/// splitAtMarker(output, marker) -> before, after, or nil; see terminalScriptLibrary().
int hostSplitAtMarker(lua_State* state) {
    const std::string_view output = checkedText(state, 1);
    const std::string_view marker = checkedText(state, 2);
    const bool found = hostCall(state, [&] {
        std::optional<std::pair<std::string, std::string>> parts =
            screen_reading::splitAtMarker(std::string(output), std::string(marker));
        if (!parts)
            return false;
        returnedText(0) = std::move(parts->first);
        returnedText(1) = std::move(parts->second);
        return true;
    });
    if (!found) {
        lua_pushnil(state);
        return 1;
    }
    pushReturnedText(state, 0);
    pushReturnedText(state, 1);
    return 2;
}

} // namespace corvane::script_host
