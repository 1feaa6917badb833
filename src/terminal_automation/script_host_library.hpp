#pragma once

#include "terminal_automation/lua_host.hpp"

namespace corvane {

/// The host functions and constants the terminal script gets, as fields of its table "host":
/// - run(argv, input?) -> status, stdout, stderr: runs a program with an argument vector (never a
///   shell), feeding `input` when given; status is 127 with the reason in stderr when it cannot start.
/// - readFile(path, maxBytes) -> text or nil: at most maxBytes of a small file.
/// - realPath(path) -> text or nil: the path with every link resolved.
/// - clock() -> integer: microseconds since 1970, for the bridge's own window order.
/// - graphemeCount(text) -> integer, graphemeSuffix(text, n) -> text: counting and cutting by
///   extended grapheme clusters.
/// - cellWidth, cellHeight, windowStride: the virtual screen the capture program draws.
HostLibrary terminalScriptLibrary();

} // namespace corvane
