// readRecords: the terminal script's reading of tmux's listings, records of fields that may hold any byte.

#include "terminal_automation/script_host_functions.hpp"
#include "terminal_automation/script_host_support.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <lua.hpp>
#include <optional>
#include <string_view>

namespace corvane::script_host {

namespace {

constexpr char unitSeparator = '\x1f';

/// Where the field that begins at `at` in `text` has its bytes and where it ends: measured ("<length>:"
/// and the bytes) or ended by the unit separator. No value when `text` holds no whole field there.
struct FieldPlace {
    std::size_t begin;
    std::size_t length;
    std::size_t end;
};

std::optional<FieldPlace> fieldAt(std::string_view text, std::size_t at, bool measured) {
    if (!measured) {
        const std::size_t separator = text.find_first_of(std::string_view("\x1f\n", 2), at);
        if (separator == std::string_view::npos || text[separator] != unitSeparator) {
            return std::nullopt;
        }
        return FieldPlace{at, separator - at, separator + 1};
    }
    std::size_t length = 0;
    std::size_t position = at;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        length = length * 10 + static_cast<std::size_t>(text[position] - '0');
        if (length > text.size()) {
            return std::nullopt;
        }
        ++position;
    }
    if (position == at || position == text.size() || text[position] != ':' ||
        length > text.size() - position - 1) {
        return std::nullopt;
    }
    return FieldPlace{position + 1, length, position + 1 + length};
}

} // namespace

/// readRecords(text, names, measured, least) -> records; see terminalScriptLibrary(). Raises nothing
/// past its argument checks but Lua's own memory errors, and makes no C++ object.
int hostReadRecords(lua_State* state) {
    const std::string_view text = checkedText(state, 1);
    luaL_checktype(state, 2, LUA_TTABLE);
    luaL_checktype(state, 3, LUA_TTABLE);
    const lua_Integer least = luaL_checkinteger(state, 4);
    const lua_Integer names = static_cast<lua_Integer>(lua_rawlen(state, 2));
    lua_newtable(state);
    lua_Integer records = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        lua_createtable(state, 0, static_cast<int>(std::min<lua_Integer>(names, INT_MAX - 1)) + 1);
        lua_Integer fields = 0;
        bool whole = true;
        while (at < text.size() && text[at] != '\n') {
            if (fields >= names) {
                whole = false;
                break;
            }
            lua_rawgeti(state, 2, ++fields);
            lua_pushvalue(state, -1);
            const bool measured = lua_rawget(state, 3) != LUA_TNIL && lua_toboolean(state, -1);
            lua_pop(state, 1);
            const std::optional<FieldPlace> field = fieldAt(text, at, measured);
            if (!field) {
                lua_pop(state, 1);
                whole = false;
                break;
            }
            lua_pushlstring(state, text.data() + field->begin, field->length);
            lua_rawset(state, -3);
            at = field->end;
        }
        if (!whole) {
            lua_pop(state, 1);
            break;
        }
        ++at;
        if (fields >= least) {
            lua_rawseti(state, -2, ++records);
        } else {
            lua_pop(state, 1);
        }
    }
    return 1;
}

} // namespace corvane::script_host
