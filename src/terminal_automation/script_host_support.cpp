/*
 * Holds the per-thread text slots that host functions fill inside hostCall and push afterwards.
 * Every push empties its slot, whether it pushes the text or nil, so no text stays behind for the
 * next call. checkedText gives a view of Lua's own string without copying it.
 */
#include "terminal_automation/script_host_support.hpp"

#include <array>
#include <lua.hpp>

namespace corvane::script_host {

std::string_view checkedText(lua_State* state, int index) {
    size_t length = 0;
    const char* text = luaL_checklstring(state, index, &length);
    return std::string_view(text, length);
}

std::string& returnedText(std::size_t slot) {
    static thread_local std::array<std::string, 2> texts;
    return texts[slot];
}

void pushReturnedText(lua_State* state, std::size_t slot) {
    lua_pushlstring(state, returnedText(slot).data(), returnedText(slot).size());
    std::string().swap(returnedText(slot));
}

void pushReturnedTextOrNil(lua_State* state, std::size_t slot, bool present) {
    if (present) {
        pushReturnedText(state, slot);
    } else {
        std::string().swap(returnedText(slot));
        lua_pushnil(state);
    }
}

} // namespace corvane::script_host
