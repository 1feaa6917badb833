#pragma once

#include "capture/window_snapshot.hpp"
#include "platform/screen_reading.hpp"
#include "platform/virtual_screen.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// What the caller hands over on standard input: the window (tmux session id) it expects in the
/// rectangle, and perhaps the screen as it has just read it for this capture, with
/// `screen_reading::commands` for that window.
struct HandedOver {
    std::string window;
    std::optional<screen_reading::ScreenReading> reading;
};

/// Reads the terminal windows from the user's tmux server (the one tmux itself would talk to, found
/// through the inherited environment).
class TmuxScreenSource {
public:
    /// The current tab of every window in the slot whose area holds `rect` (none when no slot holds
    /// it), with the text of its panes, in the order of the window numbers. `handedOver` names the
    /// window the caller expects there: the text of its pane is read in the same tmux call as the
    /// listing, and used only when the listing shows that pane there. A reading handed over with it
    /// stands for that call. Fails with `CaptureError` when tmux cannot be asked or does not answer
    /// within `deadline`.
    std::vector<WindowSnapshot>
    windowsMeeting(const ScreenRect& rect, const std::optional<HandedOver>& handedOver = std::nullopt) const;

    /// How long one tmux command may take.
    std::chrono::milliseconds deadline{10000};
};

/// Reads the window the caller expects in the rectangle, as it hands it over on standard input: a tmux
/// session id ("$" and its number), a newline after it allowed. No value for any other text.
std::optional<std::string> parseWindowHint(const std::string& text);

/// Reads what the caller hands over on standard input: the window as `parseWindowHint` reads it, or that
/// window, a space and a marker on the first line, and the output of `screen_reading::commands` for
/// that window and marker after it. No value for any other text.
std::optional<HandedOver> parseHandedOver(const std::string& text);

/// Reads the lines of `tmux list-panes -a -F` in `screen_reading::paneFormat` into
/// windows without text, keeping only each session's current window; malformed lines, and sessions
/// that the terminal script has given no slot, are skipped.
std::vector<WindowSnapshot> parsePaneList(const std::string& listing);

} // namespace corvane
