// foregroundGroup and processStates: what the terminal script learns of the processes in its tabs.

#include "terminal_automation/lua_host.hpp"
#include "terminal_automation/process_states.hpp"
#include "terminal_automation/script_host_functions.hpp"
#include "terminal_automation/script_host_support.hpp"

#include <algorithm>
#include <climits>
#include <lua.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::script_host {

namespace {

/// States that hostProcessStates returns, kept outside its frame as the returned texts are.
std::vector<ProcessState>& returnedStates() {
    // thread_local, so scripts on different threads never share these states. hostProcessStates
    // empties it once both tables are pushed.
    static thread_local std::vector<ProcessState> states;
    return states;
}

} // namespace

// A pid that isProcessId rejects gets two nils without any read. Otherwise each value that is
// absent is stored as "" and pushed as nil by its has_value flag, so a present but empty text
// still comes back as "".
int hostForegroundGroup(lua_State* state) {
    const std::string_view pid = checkedText(state, 1);
    if (!isProcessId(pid)) {
        lua_pushnil(state);
        lua_pushnil(state);
        return 2;
    }
    const std::pair<bool, bool> found = hostCall(state, [&] {
        ProcessState process = processState(std::string(pid));
        returnedText(0) = std::move(process.foregroundGroup).value_or("");
        returnedText(1) = std::move(process.program).value_or("");
        return std::pair(process.foregroundGroup.has_value(), process.program.has_value());
    });
    pushReturnedTextOrNil(state, 0, found.first);
    pushReturnedTextOrNil(state, 1, found.second);
    return 2;
}

int hostProcessStates(lua_State* state) {
    luaL_checktype(state, 1, LUA_TTABLE);
    // lua_rawlen runs no __len metamethod, and only positions 1 to count are read.
    const lua_Unsigned count = lua_rawlen(state, 1);
    hostCall(state, [&] {
        std::vector<std::string> pids(static_cast<std::size_t>(count));
        // There is one pid per position, so the states line up with the script's list. A
        // non-string entry leaves its pid empty.
        for (lua_Unsigned position = 1; position <= count; ++position) {
            // Only a string is taken as it is: reading it raises nothing. Anything else names no process.
            if (lua_rawgeti(state, 1, static_cast<lua_Integer>(position)) == LUA_TSTRING) {
                size_t length = 0;
                const char* pid = lua_tolstring(state, -1, &length);
                pids[position - 1].assign(pid, length);
            }
            lua_pop(state, 1);
        }
        returnedStates() = processStates(pids);
    });
    // Two passes over the same states push the groups table first and the programs table second,
    // which are the two results in that order. An absent value leaves a hole rather than an entry.
    // The size hint is capped at INT_MAX because lua_createtable takes an int.
    for (const bool programs : {false, true}) {
        lua_createtable(state, static_cast<int>(std::min<lua_Unsigned>(count, INT_MAX)), 0);
        for (lua_Unsigned position = 1; position <= count; ++position) {
            const ProcessState& process = returnedStates()[position - 1];
            const std::optional<std::string>& text = programs ? process.program : process.foregroundGroup;
            if (text) {
                lua_pushlstring(state, text->data(), text->size());
                lua_rawseti(state, -2, static_cast<lua_Integer>(position));
            }
        }
    }
    // Swapping with an empty vector frees the memory as well as the elements, so the thread keeps
    // nothing of a long list after the call.
    std::vector<ProcessState>().swap(returnedStates());
    return 2;
}

} // namespace corvane::script_host
