#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::screen_reading {

/// The format of the listing's lines: a window's slot, then its session id, size and zoom, then the
/// pane's id, place, size, activity and cursor. The slot comes first, behind a letter, so that a session
/// without one gives a field that reads as no number.
extern const char* const paneFormat;

/// A marker that no line of a listing can hold: new for each reading.
std::string newMarker();

/// The tmux command that lists every pane of the screen, a line in `paneFormat` each.
std::vector<std::string> listingCommand();

/// The tmux command that writes the text of `target` (a pane id, or a tmux session id for the pane it
/// shows) as a capture draws it: with its attributes, and its wrapped lines as tmux shows them.
std::vector<std::string> paneTextCommand(const std::string& target);

/// The tmux commands, for one call, that list every pane of the screen, then write a line of `marker`
/// and the id of the pane that `window` (a tmux session id) shows, then that pane's text.
std::vector<std::string> commands(const std::string& window, const std::string& marker);

/// The output of `commands(window, marker)`, taken apart.
struct ScreenReading {
    std::string listing;
    std::string paneId;
    std::string paneText;

    bool operator==(const ScreenReading&) const = default;
};

/// Splits such output at its marker line; no value when the output holds none.
std::optional<ScreenReading> split(const std::string& output, const std::string& marker);

} // namespace corvane::screen_reading
