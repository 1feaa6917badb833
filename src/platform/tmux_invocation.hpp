#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// How every part of Corvane runs tmux (the terminal script through its host, and the capture program),
// and the formats that more than one of them asks tmux for.
namespace corvane::tmux_invocation {

/// What a caller adds to the plain invocation, each for its own reason.
enum class Option {
    /// tmux takes its client for one that shows UTF-8, whatever the locale says: the texts that formats
    /// write (tab titles, window names) then come through whole, where tmux would write "_" for each
    /// character outside ASCII.
    utf8,
};

/// The argument vector that runs tmux with `options`, then `commands` (tmux's commands, ";" between
/// them). tmux is found on PATH and talks to the server that its environment names, as the user's own
/// tmux does; no shell reads any of it.
std::vector<std::string> commandLine(std::initializer_list<Option> options,
                                     std::vector<std::string> commands);

/// The server's pid and start time, one space between them: what tells one server from another, whose
/// session, window and pane ids start from 0 again.
inline constexpr std::string_view serverFormat = "#{pid} #{start_time}";

} // namespace corvane::tmux_invocation
