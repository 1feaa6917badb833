// readFile, realPath and homeFolder: what the terminal script reads of files and folders.

#include "platform/files.hpp"
#include "platform/user_folders.hpp"
#include "terminal_automation/lua_host.hpp"
#include "terminal_automation/script_host_functions.hpp"
#include "terminal_automation/script_host_support.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <lua.hpp>

namespace corvane::script_host {

// Reads at most `limit` bytes through readFileStart. The limit defaults to 65536, and a negative
// limit counts as 0. The text passes through slot 0, so pushing it jumps over no C++ destructor.
// nil comes back when readFileStart gives no value.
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
    pushReturnedTextOrNil(state, 0, read);
    return 1;
}

// Gives nil when resolvedPath gives no value, and otherwise the resolved path as text.
int hostRealPath(lua_State* state) {
    const char* path = luaL_checkstring(state, 1);
    const std::optional<std::filesystem::path> resolved = resolvedPath(path);
    if (!resolved) {
        lua_pushnil(state);
    } else {
        lua_pushstring(state, resolved->c_str());
    }
    return 1;
}

// The folder comes from the current environment. Its text passes through slot 0 and is pushed
// after hostCall, as the support rules ask.
int hostHomeFolder(lua_State* state) {
    hostCall(state, [&] { returnedText(0) = homeFolder(currentEnvironment()).string(); });
    pushReturnedText(state, 0);
    return 1;
}

} // namespace corvane::script_host
