#include "terminal_automation/script_host_library.hpp"

#include "bridge_models/date.hpp"
#include "bridge_models/grapheme.hpp"
#include "capture_protocol/screen_reading.hpp"
#include "capture_protocol/virtual_screen.hpp"
#include "platform/child_process.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/tmux_invocation.hpp"
#include "platform/user_folders.hpp"
#include "terminal_automation/process_states.hpp"
#include "terminal_automation/tmux_error.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <lua.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

std::string_view checkedText(lua_State* state, int index) {
    size_t length = 0;
    const char* text = luaL_checklstring(state, index, &length);
    return std::string_view(text, length);
}

/// Texts that a host function returns to the script. They live outside the function's frame, so
/// that a memory error Lua raises while they are pushed jumps over no C++ destructor.
std::string& returnedText(std::size_t slot) {
    static thread_local std::array<std::string, 2> texts;
    return texts[slot];
}

void pushReturnedText(lua_State* state, std::size_t slot) {
    lua_pushlstring(state, returnedText(slot).data(), returnedText(slot).size());
    std::string().swap(returnedText(slot));
}

/// The text in `slot` when there is one, else nil.
void pushReturnedTextOrNil(lua_State* state, std::size_t slot, bool present) {
    if (present) {
        pushReturnedText(state, slot);
    } else {
        std::string().swap(returnedText(slot));
        lua_pushnil(state);
    }
}

// Lua raises errors with longjmp, which skips C++ destructors: every argument is checked before any
// C++ object is made, the C++ work runs inside hostCall, and results are pushed after it.
/// run(argv, input?) or, with `tmux`, runTmux(arguments, input?); see terminalScriptLibrary().
int runProgram(lua_State* state, bool tmux) {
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
    const std::int64_t runDeadline = hostSetting(state, terminal_script_settings::runDeadlineMilliseconds, 0);
    const auto* bounds =
        static_cast<const ScriptRunBounds*>(hostObject(state, terminal_script_settings::runBounds));
    int status = 0;
    bool started = true;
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
        if (tmux) {
            arguments = tmux_invocation::commandLine({tmux_invocation::Option::utf8}, std::move(arguments));
        }
        const std::string program = arguments.empty() ? std::string() : arguments.front();
        // The failure's message says what became of the program; whoever handles the failure logs it.
        std::optional<std::chrono::milliseconds> deadline;
        if (runDeadline > 0)
            deadline = std::chrono::milliseconds(runDeadline);
        bool endsWithTheOperation = false;
        if (bounds && bounds->operationEnd) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*bounds->operationEnd -
                                                                           std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                returnedText(0) = program + " was not started: the operation's time was over";
                return Outcome::notStarted;
            }
            if (!deadline || left < *deadline) {
                deadline = left;
                endsWithTheOperation = true;
            }
        }
        if (bounds && bounds->stop.stopped()) {
            returnedText(0) = program + " was not started: the application is quitting";
            return Outcome::notStarted;
        }
        ChildProcessResult result;
        try {
            result = runChildProcess(arguments, input, deadline, bounds ? &bounds->stop : nullptr);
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
    lua_pushinteger(state, status);
    pushReturnedText(state, 0);
    pushReturnedText(state, 1);
    lua_pushboolean(state, started);
    return 4;
}

int hostRun(lua_State* state) {
    return runProgram(state, false);
}

int hostRunTmux(lua_State* state) {
    return runProgram(state, true);
}

int hostReadFile(lua_State* state) {
    const char* path = luaL_checkstring(state, 1);
    const lua_Integer limit = luaL_optinteger(state, 2, 65536);
    const bool read = hostCall(state, [&] {
        auto contents = readFileStart(path, static_cast<std::size_t>(std::max<lua_Integer>(limit, 0)));
        if (!contents) {
            return false;
        }
        returnedText(0) = std::move(*contents);
        return true;
    });
    if (!read) {
        lua_pushnil(state);
        return 1;
    }
    pushReturnedText(state, 0);
    return 1;
}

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

/// States that hostProcessStates returns, kept outside its frame as the returned texts are.
std::vector<ProcessState>& returnedStates() {
    static thread_local std::vector<ProcessState> states;
    return states;
}

int hostProcessStates(lua_State* state) {
    luaL_checktype(state, 1, LUA_TTABLE);
    const lua_Unsigned count = lua_rawlen(state, 1);
    hostCall(state, [&] {
        std::vector<std::string> pids(static_cast<std::size_t>(count));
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
    std::vector<ProcessState>().swap(returnedStates());
    return 2;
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

int hostDateMicroseconds(lua_State* state) {
    const auto sinceEpoch = currentDate().time_since_epoch();
    lua_pushinteger(state, std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count());
    return 1;
}

int hostSteadyMicroseconds(lua_State* state) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    lua_pushinteger(state, std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    return 1;
}

// Sleeps for at most a second, so no script can hold the executor for long in one call.
int hostSleep(lua_State* state) {
    const lua_Integer milliseconds = std::clamp<lua_Integer>(luaL_checkinteger(state, 1), 0, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return 0;
}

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

int hostTmuxErrorCode(lua_State* state) {
    const std::string_view text = checkedText(state, 1);
    lua_pushinteger(state, static_cast<lua_Integer>(tmuxErrorCode(text)));
    return 1;
}

int hostHomeFolder(lua_State* state) {
    hostCall(state, [&] { returnedText(0) = homeFolder(currentEnvironment()).string(); });
    pushReturnedText(state, 0);
    return 1;
}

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

} // namespace

HostLibrary terminalScriptLibrary(std::chrono::milliseconds runDeadline, ScriptRunBounds* bounds) {
    HostLibrary library;
    library.functions = {
        {"run", hostRun},
        {"runTmux", hostRunTmux},
        {"readFile", hostReadFile},
        {"foregroundGroup", hostForegroundGroup},
        {"processStates", hostProcessStates},
        {"realPath", hostRealPath},
        {"dateMicroseconds", hostDateMicroseconds},
        {"steadyMicroseconds", hostSteadyMicroseconds},
        {"sleep", hostSleep},
        {"graphemeCount", hostGraphemeCount},
        {"graphemeSuffix", hostGraphemeSuffix},
        {"tmuxErrorCode", hostTmuxErrorCode},
        {"homeFolder", hostHomeFolder},
        {"windowArea", hostWindowArea},
        {"screenReading", hostScreenReading},
        {"splitAtMarker", hostSplitAtMarker},
        {"readRecords", hostReadRecords},
    };
    library.integers = {
        {"slotCount", virtual_screen::slotCount},
    };
    library.texts = {
        {"serverFormat", std::string(tmux_invocation::serverFormat)},
        {"slotOption", std::string(virtual_screen::slotOption)},
    };
    if (bounds) {
        library.objects = {{terminal_script_settings::runBounds, bounds}};
    }
    library.settings = {
        {terminal_script_settings::runDeadlineMilliseconds, runDeadline.count()},
    };
    return library;
}

} // namespace corvane
