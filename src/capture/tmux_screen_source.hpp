#pragma once

#include "capture/window_snapshot.hpp"
#include "capture_protocol/capture_exchange.hpp"
#include "platform/child_process.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// Reads the terminal windows from the user's tmux server (the one tmux itself would talk to, found
/// through the inherited environment).
class TmuxScreenSource {
public:
    /// The current tab of every window in slot `slot`, with the text of its panes, in the order of the
    /// window numbers. The screen is `reading` when there is one (see capture_exchange::Request); else it
    /// is read here, with the text of the pane that `window` (a tmux session number) shows in the same
    /// tmux call as the listing. A reading's pane text is used only where the listing shows that pane in
    /// the slot; every other pane's text is read on its own. Fails with `ChildProcessStartError` when tmux
    /// cannot be started, with `CaptureError` when it does not answer within `deadline`, and with
    /// `ChildProcessStopped` when `stop` is stopped, the tmux running then ended with all it started. With
    /// `tab`, fails with `TabChangedError` unless the screen was read from the tab's server while `window`
    /// held it, and every pane's text read on its own came from that server.
    std::vector<WindowSnapshot> windowsInSlot(long long slot, std::optional<long long> window,
                                              const std::optional<screen_reading::ScreenReading>& reading,
                                              const std::optional<screen_reading::TabIdentity>& tab) const;

    /// How long one tmux command may take.
    std::chrono::milliseconds deadline{10000};
    /// Ends the tmux that runs when it is stopped, and keeps any other from starting; none when null.
    const ChildProcessStop* stop = nullptr;
};

/// Reads the lines of `tmux list-panes -a -F` in screen_reading::paneLayoutFormat() into
/// windows without text, keeping only each session's current window; malformed lines, and sessions
/// that the terminal script has given no slot, are skipped.
std::vector<WindowSnapshot> parsePaneList(const std::string& listing);

} // namespace corvane
