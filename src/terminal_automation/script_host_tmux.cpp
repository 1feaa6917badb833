// runTmux and tmuxErrorCode: how the terminal script runs tmux and reads its failures.

#include "platform/child_process.hpp"
#include "platform/tmux_invocation.hpp"
#include "terminal_automation/lua_host.hpp"
#include "terminal_automation/script_host_functions.hpp"
#include "terminal_automation/script_host_library.hpp"
#include "terminal_automation/script_host_support.hpp"
#include "terminal_automation/tmux_error.hpp"

#include <chrono>
#include <lua.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane::script_host {

// Everything that can raise a Lua error runs first: the argument table, the optional input string
// and the type of each element. By the time hostCall makes C++ objects, no later read of these
// values can raise.
int hostRunTmux(lua_State* state) {
    luaL_checktype(state, 1, LUA_TTABLE);
    const bool hasInput = !lua_isnoneornil(state, 2);
    if (hasInput) {
        luaL_checktype(state, 2, LUA_TSTRING);
    }
    // lua_rawlen and lua_rawgeti skip metamethods. Only positions 1 to count become arguments, and
    // any other keys of the table are ignored.
    const lua_Unsigned count = lua_rawlen(state, 1);
    for (lua_Unsigned position = 1; position <= count; ++position) {
        const int type = lua_rawgeti(state, 1, static_cast<lua_Integer>(position));
        lua_pop(state, 1);
        if (type != LUA_TSTRING) {
            return luaL_error(state, "runTmux: every argument must be a string");
        }
    }
    // hostSetting is given 0 as the fallback, which, like any count at or below zero, leaves tmux
    // without a deadline of its own.
    const std::int64_t runDeadline = hostSetting(state, terminal_script_settings::runDeadlineMilliseconds, 0);
    const auto& bounds =
        *static_cast<const ScriptRunBounds*>(hostObject(state, terminal_script_settings::runBounds));
    int status = 0;
    bool started = true;
    // The outcome decides the reply. ended returns the four results. notStarted and killed both
    // raise the same error table and differ only in its notRun flag.
    enum class Outcome { ended, notStarted, killed };
    const Outcome outcome = hostCall(state, [&] {
        std::vector<std::string> arguments;
        arguments.reserve(static_cast<std::size_t>(count));
        for (lua_Unsigned position = 1; position <= count; ++position) {
            // A string that is already on the table: reading it raises nothing.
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
        // commandLine adds the UTF-8 client option and puts the program first. program copies that
        // first element for the messages below.
        arguments = tmux_invocation::commandLine({tmux_invocation::Option::utf8}, std::move(arguments));
        const std::string program = arguments.front();
        // The failure's message says what became of the program; whoever handles the failure logs it.
        std::optional<std::chrono::milliseconds> deadline;
        if (runDeadline > 0)
            deadline = std::chrono::milliseconds(runDeadline);
        // The deadline becomes the shorter of the run deadline and the time the call has left, and
        // endsWithTheOperation records when the call's time was the shorter. Example: a
        // runDeadline of 5000 ms with 1200 ms left gives a 1200 ms deadline marked as the
        // operation's, while 8000 ms left keeps 5000.
        bool endsWithTheOperation = false;
        if (bounds.call) {
            const std::chrono::milliseconds left = bounds.call->left();
            // Time left at or below zero means tmux is never started, and the error is marked
            // notRun.
            if (left.count() <= 0) {
                returnedText(0) = program + " was not started: the operation's time was over";
                return Outcome::notStarted;
            }
            if (!deadline || left < *deadline) {
                deadline = left;
                endsWithTheOperation = true;
            }
        }
        // The quit check runs before starting, so an application that is quitting starts no new
        // tmux. A stop during the run surfaces as ChildProcessStopped.
        if (bounds.stop.stopped()) {
            returnedText(0) = program + " was not started: the application is quitting";
            return Outcome::notStarted;
        }
        // Checked last, right before tmux starts: a call whose caller has gone does not act.
        if (bounds.call && bounds.call->isCancelled()) {
            returnedText(0) = program + " was not started: the operation was cancelled";
            return Outcome::notStarted;
        }
        // A failure to start becomes an ordinary result: started false, status 127 and the reason
        // as stderr. A timeout or a stop raises an error instead.
        ChildProcessResult result;
        try {
            result = runChildProcess(arguments, input, deadline, &bounds.stop);
        } catch (const ChildProcessStartError& error) {
            started = false;
            result.exitStatus = 127;
            result.standardError = error.description.value_or("");
        } catch (const ChildProcessTimeout&) {
            returnedText(0) =
                program + (endsWithTheOperation ? " was killed when the operation's time was over"
                                                : " did not end in time and was killed");
            return Outcome::killed;
        } catch (const ChildProcessStopped&) {
            returnedText(0) = program + " was stopped: the application is quitting";
            return Outcome::killed;
        }
        status = result.exitStatus;
        returnedText(0) = std::move(result.standardOutput);
        returnedText(1) = std::move(result.standardError);
        return Outcome::ended;
    });
    if (outcome != Outcome::ended) {
        // As any failed operation without a number of its own: the call fails, the next one runs.
        lua_createtable(state, 0, 3);
        lua_pushinteger(state, terminal_script_settings::timedOutErrorNumber);
        lua_setfield(state, -2, "number");
        pushReturnedText(state, 0);
        lua_setfield(state, -2, "message");
        lua_pushboolean(state, outcome == Outcome::notStarted);
        lua_setfield(state, -2, "notRun");
        return lua_error(state);
    }
    // The results are status, stdout from slot 0, stderr from slot 1 and started, in the order
    // terminalScriptLibrary documents. Each push empties its slot.
    lua_pushinteger(state, status);
    pushReturnedText(state, 0);
    pushReturnedText(state, 1);
    lua_pushboolean(state, started);
    return 4;
}

int hostTmuxErrorCode(lua_State* state) {
    // The stderr text goes to tmuxErrorCode as a view of Lua's string, with no copy here.
    const std::string_view text = checkedText(state, 1);
    lua_pushinteger(state, static_cast<lua_Integer>(tmuxErrorCode(text)));
    return 1;
}

} // namespace corvane::script_host
