// graphemeCount and graphemeSuffix: the terminal script counts and cuts a tab's text by extended grapheme
// clusters, as the bridge counts characters everywhere.

#include "bridge_models/grapheme.hpp"
#include "terminal_automation/lua_host.hpp"
#include "terminal_automation/script_host_functions.hpp"
#include "terminal_automation/script_host_support.hpp"

#include <cstdint>
#include <lua.hpp>

namespace corvane::script_host {

int hostGraphemeCount(lua_State* state) {
    const std::string_view text = checkedText(state, 1);
    const std::int64_t count = hostCall(state, [&] { return graphemeCount(text); });
    lua_pushinteger(state, static_cast<lua_Integer>(count));
    return 1;
}

int hostGraphemeSuffix(lua_State* state) {
    const std::string_view text = checkedText(state, 1);
    const lua_Integer count = luaL_checkinteger(state, 2);
    hostCall(state, [&] { returnedText(0) = graphemeSuffix(text, count); });
    pushReturnedText(state, 0);
    return 1;
}

} // namespace corvane::script_host
