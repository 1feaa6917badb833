#pragma once

#include "capture/window_snapshot.hpp"
#include "capture_protocol/capture_exchange.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace corvane {

/// Reads the terminal windows from the user's tmux server (the one tmux itself would talk to, found
/// through the inherited environment).
class TmuxScreenSource {
public:
    /// The current tab of every window in the slot whose area holds the request's rectangle (none when
    /// no slot holds it), with the text of its panes, in the order of the window numbers. When the
    /// request names the window it expects there, the text of that window's pane is read in the same
    /// tmux call as the listing, and used only when the listing shows that pane there; the request's
    /// reading stands for that call. Fails with `CaptureError` when tmux cannot be asked or does not
    /// answer within `deadline`.
    std::vector<WindowSnapshot> windowsMeeting(const capture_exchange::Request& request) const;

    /// How long one tmux command may take.
    std::chrono::milliseconds deadline{10000};
};

/// Reads the lines of `tmux list-panes -a -F` in `screen_reading::paneFormat` into
/// windows without text, keeping only each session's current window; malformed lines, and sessions
/// that the terminal script has given no slot, are skipped.
std::vector<WindowSnapshot> parsePaneList(const std::string& listing);

} // namespace corvane
