#pragma once

#include "capture_protocol/screen_reading.hpp"

#include <string>
#include <vector>

namespace corvane {

/// One pane of a terminal window as tmux reported it: its place as the listing gives it, and its text as
/// `capture-pane -p -e` writes it.
struct PaneSnapshot : screen_reading::PanePlace {
    std::string text;
};

/// The current tab of one terminal window (a tmux session), placed on the virtual screen by its slot.
struct WindowSnapshot {
    /// The tmux session id without '$'.
    long long windowNumber = 0;
    /// The window's slot of the virtual screen, as the terminal script gave it.
    long long slot = 0;
    int columns = 0;
    int rows = 0;
    bool zoomed = false;
    std::vector<PaneSnapshot> panes;
};

} // namespace corvane
