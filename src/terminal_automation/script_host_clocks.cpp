// dateMicroseconds, steadyMicroseconds, callEndMicroseconds and sleep: the terminal script's two clocks,
// kept apart. The date comes from the Clock the executor was given; the script's own deadlines run on the
// steady clock, which no change of the date moves, and end by the end of the call that runs the script.

#include "bridge_models/clock.hpp"
#include "terminal_automation/lua_host.hpp"
#include "terminal_automation/script_host_functions.hpp"
#include "terminal_automation/script_host_library.hpp"

#include <algorithm>
#include <chrono>
#include <lua.hpp>
#include <thread>

namespace corvane::script_host {

int hostDateMicroseconds(lua_State* state) {
    const auto& clock = *static_cast<const Clock*>(hostObject(state, terminal_script_settings::clock));
    const std::int64_t microseconds = hostCall(state, [&] {
        return std::chrono::duration_cast<std::chrono::microseconds>(clock().time_since_epoch()).count();
    });
    lua_pushinteger(state, static_cast<lua_Integer>(microseconds));
    return 1;
}

int hostSteadyMicroseconds(lua_State* state) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    lua_pushinteger(state, std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    return 1;
}

int hostCallEndMicroseconds(lua_State* state) {
    const auto& bounds =
        *static_cast<const ScriptRunBounds*>(hostObject(state, terminal_script_settings::runBounds));
    if (!bounds.call) {
        lua_pushnil(state);
        return 1;
    }
    const auto end = bounds.call->end().time_since_epoch();
    lua_pushinteger(state, std::chrono::duration_cast<std::chrono::microseconds>(end).count());
    return 1;
}

// Sleeps for at most a second, so no script can hold the executor for long in one call.
int hostSleep(lua_State* state) {
    const lua_Integer milliseconds = std::clamp<lua_Integer>(luaL_checkinteger(state, 1), 0, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return 0;
}

} // namespace corvane::script_host
