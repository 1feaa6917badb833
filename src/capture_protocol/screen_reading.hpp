#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::screen_reading {

/// The format of the listing's lines, which lay the panes out on the virtual screen: a window's slot, then
/// its session id, size and zoom, then the pane's id, place, size, activity and cursor. The slot comes
/// first, behind a letter, so that a session without one gives a field that reads as no number.
const std::string& paneLayoutFormat();

/// A pane as the listing places it in its window: its id, its place and size in cells, whether it is the
/// window's active pane, and its cursor.
struct PanePlace {
    std::string paneId;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool active = false;
    int cursorX = 0;
    int cursorY = 0;
    bool cursorVisible = false;

    bool operator==(const PanePlace&) const = default;
};

/// A line of the listing, read: the window (tmux session) that shows a pane, and the pane's place.
struct ListedPane {
    long long slot = 0;
    /// The tmux session id without '$'.
    long long window = 0;
    /// Whether the pane's tmux window is the session's current one.
    bool currentWindow = false;
    int columns = 0;
    int rows = 0;
    bool zoomed = false;
    PanePlace pane;

    bool operator==(const ListedPane&) const = default;
};

/// The lines of a listing in paneLayoutFormat(), in their order. A malformed line is skipped, as is one
/// whose session the terminal script has given no slot, or whose numbers lie outside what tmux and the
/// virtual screen allow.
std::vector<ListedPane> readListing(const std::string& listing);

/// A marker that no line of a listing can hold: new for each reading.
std::string newMarker();

/// The tmux command that lists every pane of the screen, a line in paneLayoutFormat() each.
std::vector<std::string> listingCommand();

/// The tmux command that writes the text of `target` (a pane id, or a tmux session id for the pane it
/// shows) as a capture draws it: with its attributes, and its wrapped lines as tmux shows them.
std::vector<std::string> paneTextCommand(const std::string& target);

/// The tmux commands, for one call, that list every pane of the screen, then write a line of `marker`,
/// the id of the pane that `window` (a tmux session id) shows, the server's pid and start time and the
/// tmux window ids of the window's tabs, then that pane's text.
std::vector<std::string> commands(const std::string& window, const std::string& marker);

/// The tmux commands that read the screen as commands() does in a call that runs other commands before
/// them: a line of `marker` alone first, at which splitAtMarker() takes the call's output apart.
std::vector<std::string> commandsAfterOthers(const std::string& window, const std::string& marker);

/// `output` taken apart at its first line that is `marker` alone: the text before that line, and the
/// text after it; no value when no line is.
std::optional<std::pair<std::string, std::string>> splitAtMarker(const std::string& output,
                                                                 const std::string& marker);

/// The output of `commands(window, marker)`, taken apart.
struct ScreenReading {
    std::string listing;
    std::string paneId;
    std::string paneText;
    /// Where it was read: the server's pid and start time, then the tmux window id of each of the
    /// window's tabs, one space between them.
    std::string windowTabs = {};

    bool operator==(const ScreenReading&) const = default;
};

/// Splits such output at its marker line; no value when the output holds none.
std::optional<ScreenReading> split(const std::string& output, const std::string& marker);

/// A tab as no other tab of any tmux server is: the server's pid and start time, and the number of
/// tmux's window id on that server.
struct TabIdentity {
    long long serverPid = 0;
    long long serverStarted = 0;
    long long tmuxWindow = 0;

    bool operator==(const TabIdentity&) const = default;
};

/// Whether `reading` was read from the server of `tab` while the window held that tab.
bool holdsTab(const ScreenReading& reading, const TabIdentity& tab);

/// The tmux commands, for one call, that write the server's pid and start time on a line and then the
/// text of pane `pane` as paneTextCommand does: a pane's text read on its own, told apart from that of
/// a pane with the same id on another server.
std::vector<std::string> serverAndPaneTextCommands(const std::string& pane);

/// The pane's text in such output when it was read from the server of `tab`; no value otherwise.
std::optional<std::string> paneTextOfServer(const std::string& output, const TabIdentity& tab);

} // namespace corvane::screen_reading
