#pragma once

// The host functions of the terminal script, each group in the file of its own; terminalScriptLibrary()
// gives them their names in the script's table "host", where script_host_library.hpp describes each one.
// Every one keeps the rules of script_host_support.hpp.

struct lua_State;

namespace corvane::script_host {

// Running tmux and reading its failures: script_host_tmux.cpp
int hostRunTmux(lua_State* state);
int hostTmuxErrorCode(lua_State* state);

// Files and folders: script_host_files.cpp
int hostReadFile(lua_State* state);
int hostRealPath(lua_State* state);
int hostHomeFolder(lua_State* state);

// Processes: script_host_processes.cpp
int hostForegroundGroup(lua_State* state);
int hostProcessStates(lua_State* state);

// Clocks: script_host_clocks.cpp
int hostDateMicroseconds(lua_State* state);
int hostSteadyMicroseconds(lua_State* state);
int hostCallEndMicroseconds(lua_State* state);
int hostSleep(lua_State* state);

// Graphemes: script_host_graphemes.cpp
int hostGraphemeCount(lua_State* state);
int hostGraphemeSuffix(lua_State* state);

// The virtual screen and the screen reading that the capture program shares: script_host_capture.cpp
int hostWindowArea(lua_State* state);
int hostScreenReading(lua_State* state);
int hostSplitAtMarker(lua_State* state);

// Records of tmux's listings: script_host_records.cpp
int hostReadRecords(lua_State* state);

} // namespace corvane::script_host
