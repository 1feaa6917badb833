#pragma once

#include "capture/screen_rect.hpp"
#include "capture/window_snapshot.hpp"

#include <vector>

namespace corvane {

/// The area of a window of the given size on the virtual screen.
ScreenRect windowArea(long long windowNumber, int columns, int rows);

/// Reads the terminal windows from the user's tmux server (the one tmux itself would talk to, found
/// through the inherited environment).
class TmuxScreenSource {
public:
    /// The current tab of every window whose area meets `rect`, with the text of its panes, in the order
    /// of the window numbers. Fails with `CaptureError` when tmux cannot be asked.
    std::vector<WindowSnapshot> windowsMeeting(const ScreenRect& rect) const;
};

/// Reads the lines of `tmux list-panes -a -F` in the format that `TmuxScreenSource` asks for into
/// windows without text, keeping only each session's current window; malformed lines are skipped.
std::vector<WindowSnapshot> parsePaneList(const std::string& listing);

} // namespace corvane
