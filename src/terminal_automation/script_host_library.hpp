#pragma once

#include "bridge_models/call_bound.hpp"
#include "bridge_models/clock.hpp"
#include "platform/child_process.hpp"
#include "terminal_automation/lua_host.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

namespace terminal_script_settings {
/// The HostLibrary setting that bounds every tmux the script runs, in milliseconds (0: none).
inline constexpr const char* runDeadlineMilliseconds = "corvane.runDeadlineMilliseconds";
/// The error number of a tmux run that was killed at its deadline: that of any failed operation.
inline constexpr std::int64_t timedOutErrorNumber = -2700;
/// The HostLibrary object, the ScriptRunBounds of the script's tmux runs.
inline constexpr const char* runBounds = "corvane.runBounds";
/// The HostLibrary object, the Clock that dates the script's window order.
inline constexpr const char* clock = "corvane.clock";
} // namespace terminal_script_settings

/// What bounds the tmux runs of the terminal script beyond each one's deadline: the bound of the call
/// whose operation calls the script now (its end, and whether its caller has given up on it), set by the
/// thread that calls it, and the stop of an application that quits.
struct ScriptRunBounds {
    ChildProcessStop stop;
    const CallBound* call = nullptr;
};

/// The host functions and constants the terminal script gets, as fields of its table "host"; each group
/// of functions is in a file of its own (script_host_functions.hpp):
/// - runTmux(arguments, input?) -> status, stdout, stderr, started: runs tmux with `arguments` as
///   tmux_invocation runs it for a client that takes UTF-8, so that titles and names come through whole
///   whatever the locale, with an argument vector (never a shell), feeding `input` when given; when tmux
///   cannot start, started is false, status 127 and stderr the reason.
///   A tmux still running after `runDeadline` or at the end of the bounds' call, or when the bounds'
///   `stop` is stopped, is killed with its process group, and runTmux raises { number = -2700, message =
///   <what became of tmux> }; with `notRun` true when, the call's time over, the call cancelled or the
///   stop stopped, it did not start tmux.
/// - serverFormat: the format of the server's pid and start time, tmux_invocation::serverFormat.
/// - slotOption: the tmux option that holds a window's slot, virtual_screen::slotOption.
/// - readFile(path, maxBytes) -> text or nil: at most maxBytes of a small file.
/// - foregroundGroup(pid) -> group, program: the foreground process group of the terminal that
///   controls process `pid` (a decimal text), the eighth field of /proc/<pid>/stat, and the program
///   the process runs, by the resolved path its /proc/<pid>/exe link names; both read afresh on every
///   call, either nil when it cannot be read.
/// - processStates(pids) -> groups, programs: foregroundGroup for every pid of a list at once, as two
///   lists in the order of `pids`; a long list is read on a few threads together.
/// - realPath(path) -> text or nil: the path with every link resolved.
/// - dateMicroseconds() -> integer: the date `clock` gives, microseconds since 1970, for the bridge's own
///   window order, which tmux's activity times (seconds since 1970) share.
/// - steadyMicroseconds() -> integer: microseconds on the steady clock, which no change of the date
///   moves, for the script's own deadlines.
/// - callEndMicroseconds() -> integer or nil: when the call that runs the script ends, on the steady
///   clock as steadyMicroseconds() gives it; nil when no call bounds the script. No wait of the script's
///   own lasts past it.
/// - sleep(milliseconds): waits that long, at most a second.
/// - graphemeCount(text) -> integer, graphemeSuffix(text, n) -> text: counting and cutting by
///   extended grapheme clusters.
/// - tmuxErrorCode(stderr) -> integer: the error number a failed tmux call stands for, by
///   tmuxErrorCode() (tmux_error.hpp).
/// - homeFolder() -> text: the user's home folder, where new windows start.
/// - windowArea(slot, columns, rows) -> left, top, right, bottom (or nil): a window's bounds on the
///   virtual screen the capture program draws; slotCount: the number of slots there.
/// - screenReading(window) -> marker, arguments: a new marker and the tmux commands (one argument list,
///   ";" between commands) with which the capture program reads the screen for a capture of `window`
///   (a tmux session id), after a line of the marker alone, for a call that runs the script's own
///   commands before them (screen_reading::commandsAfterOthers); the output after that line, taken
///   apart at the marker, stands for the program's own reading.
/// - splitAtMarker(output, marker) -> before, after: `output` taken apart at its first line that is
///   `marker` alone (screen_reading::splitAtMarker); nil when no line is.
/// - readRecords(text, names, measured, least) -> records: the records of `text`, each a run of fields
///   ended by a newline. A field whose name is a key of the table `measured` is written as its length
///   in bytes, a colon and its bytes, so that it may hold any byte; any other field is its bytes ended
///   by the unit separator (0x1F). Each record of at least `least` fields comes back as a table of its
///   fields under the names of the list `names`, in order; names past the fields stay unset, fields
///   past the names end the record's reading. Reading stops at the first record that is not whole.
/// A host function that fails raises a Lua error; no C++ exception ever leaves one. `clock` and `bounds`
/// must outlive every LuaHost made with the library.
HostLibrary terminalScriptLibrary(const Clock& clock, std::chrono::milliseconds runDeadline,
                                  ScriptRunBounds& bounds);

} // namespace corvane
