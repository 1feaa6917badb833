/*
 * Builds the tmux command lists that read the virtual screen in one call, and takes their output
 * apart again. commands() lists every pane, then writes a marker line with the pane id, server and
 * tabs of one session, then that pane's text; split() must get the same marker from newMarker() to
 * find that line. readListing() turns the listing's lines into ListedPane values. holdsTab() and
 * paneTextOfServer() check a reading against a TabIdentity by comparing the server's pid and start
 * time as decimal text.
 */
#include "capture_protocol/screen_reading.hpp"

#include "capture_protocol/capture_exchange.hpp"
#include "capture_protocol/virtual_screen.hpp"
#include "platform/tmux_invocation.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>
#include <sstream>
#include <string_view>

namespace corvane::screen_reading {

namespace {

// newMarker() appends 24 hex digits to this prefix.
constexpr std::string_view markerPrefix = "corvane-capture-";

/// The server of `tab` as tmux_invocation::serverFormat writes it.
std::string serverOf(const TabIdentity& tab) {
    // paneTextOfServer() expects exactly this text, followed by a newline, as the first line of
    // the output.
    return std::to_string(tab.serverPid) + " " + std::to_string(tab.serverStarted);
}

bool readNumber(const std::string& text, long long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number, so "12x" and an empty field both fail; from_chars also
    // takes no leading '+' or space.
    return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

/// A number of cells: a window's or pane's side or place, or the cursor's.
bool readCells(const std::string& text, int& value) {
    long long number = 0;
    if (!readNumber(text, number) || number < 0 || number > virtual_screen::maximumWindowCells)
        return false;
    value = static_cast<int>(number);
    return true;
}

bool readFlag(const std::string& text, bool& value) {
    long long number = 0;
    if (!readNumber(text, number))
        return false;
    // Any number other than 1 reads as false, for example "2", while a field that is not a number
    // fails the whole line.
    value = number == 1;
    return true;
}

/// One line of the listing; no value when it is not one in paneLayoutFormat().
std::optional<ListedPane> readListedPane(const std::string& line) {
    // Fields are split at whitespace, so a line with exactly the 15 fields of paneLayoutFormat()
    // in order is needed.
    std::istringstream fields(line);
    std::vector<std::string> field;
    for (std::string item; fields >> item;)
        field.push_back(item);
    ListedPane listed;
    PanePlace& pane = listed.pane;
    // A session without a slot expands to just "S", which is too short; a slot outside slotArea's
    // range is also refused.
    if (field.size() != 15 || field[0].size() < 2 || field[0][0] != 'S' ||
        !readNumber(field[0].substr(1), listed.slot) || !virtual_screen::slotArea(listed.slot))
        return std::nullopt;
    // The session id loses its '$' when read, but the pane id keeps its '%' (it is stored whole
    // below).
    if (field[1].size() < 2 || field[1][0] != '$' || field[6].empty() || field[6][0] != '%')
        return std::nullopt;
    if (!readNumber(field[1].substr(1), listed.window) || listed.window < 0 ||
        listed.window > capture_exchange::largestWindow || !readFlag(field[2], listed.currentWindow) ||
        !readCells(field[3], listed.columns) || !readCells(field[4], listed.rows) ||
        !readFlag(field[5], listed.zoomed) || !readCells(field[7], pane.left) ||
        !readCells(field[8], pane.top) || !readCells(field[9], pane.width) ||
        !readCells(field[10], pane.height) || !readFlag(field[11], pane.active) ||
        !readCells(field[12], pane.cursorX) || !readCells(field[13], pane.cursorY) ||
        !readFlag(field[14], pane.cursorVisible))
        return std::nullopt;
    pane.paneId = field[6];
    return listed;
}

/// Where the first line of `output` that begins with `head` begins; npos when no line does.
std::size_t lineBeginning(const std::string& output, const std::string& head) {
    // find("\n" + head) only finds later lines, so the first line is checked on its own.
    if (output.compare(0, head.size(), head) == 0)
        return 0;
    const std::size_t found = output.find("\n" + head);
    // Adding 1 steps past the newline to where the line starts.
    return found == std::string::npos ? found : found + 1;
}

} // namespace

const std::string& paneLayoutFormat() {
    static const std::string format =
        "S#{" + std::string(virtual_screen::slotOption) +
        "} #{session_id} #{window_active} #{window_width} #{window_height} "
        "#{window_zoomed_flag} #{pane_id} #{pane_left} #{pane_top} #{pane_width} "
        "#{pane_height} #{pane_active} #{cursor_x} #{cursor_y} #{cursor_flag}";
    return format;
}

std::vector<ListedPane> readListing(const std::string& listing) {
    std::vector<ListedPane> panes;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (std::optional<ListedPane> pane = readListedPane(line))
            panes.push_back(std::move(*pane));
    }
    return panes;
}

std::string newMarker() {
    std::random_device random;
    char marker[48];
    // 16 prefix bytes, 24 hex digits and the terminating null take 41 of the 48 bytes.
    std::snprintf(marker, sizeof marker, "%.*s%08x%08x%08x", static_cast<int>(markerPrefix.size()),
                  markerPrefix.data(), random(), random(), random());
    return marker;
}

std::vector<std::string> listingCommand() {
    return {"list-panes", "-a", "-F", paneLayoutFormat()};
}

std::vector<std::string> paneTextCommand(const std::string& target) {
    return {"capture-pane", "-p", "-e", "-N", "-t", target};
}

std::vector<std::string> commands(const std::string& window, const std::string& marker) {
    std::vector<std::string> result = listingCommand();
    result.insert(
        result.end(),
        {";", "display-message", "-p", "-t", window,
         marker + " #{pane_id} " + std::string(tmux_invocation::serverFormat) + "#{W: #{window_id}}", ";"});
    const std::vector<std::string> paneText = paneTextCommand(window);
    result.insert(result.end(), paneText.begin(), paneText.end());
    return result;
}

std::vector<std::string> commandsAfterOthers(const std::string& window, const std::string& marker) {
    // The lone marker line separates the output of commands run earlier in the same call from this
    // reading.
    std::vector<std::string> result{"display-message", "-p", marker, ";"};
    const std::vector<std::string> reading = commands(window, marker);
    result.insert(result.end(), reading.begin(), reading.end());
    return result;
}

std::optional<std::pair<std::string, std::string>> splitAtMarker(const std::string& output,
                                                                 const std::string& marker) {
    const std::string markerLine = marker + "\n";
    const std::size_t found = lineBeginning(output, markerLine);
    if (found == std::string::npos)
        return std::nullopt;
    // The text after the marker line is the output of commands(), which split() takes apart with
    // the same marker.
    return std::pair(output.substr(0, found), output.substr(found + markerLine.size()));
}

std::optional<ScreenReading> split(const std::string& output, const std::string& marker) {
    const std::string markerLine = marker + " ";
    const std::size_t found = lineBeginning(output, markerLine);
    if (found == std::string::npos)
        return std::nullopt;
    const std::size_t idStart = found + markerLine.size();
    const std::size_t idEnd = output.find('\n', idStart);
    if (idEnd == std::string::npos)
        return std::nullopt;
    // The id ends at the first space or at the line's end. For "m %3 10 20 @1 @4\n…" with marker
    // "m", paneId is "%3" and windowTabs is "10 20 @1 @4"; with no space, windowTabs stays empty.
    const std::size_t idLength = std::min(output.find(' ', idStart), idEnd) - idStart;
    ScreenReading reading;
    reading.listing = output.substr(0, found);
    reading.paneId = output.substr(idStart, idLength);
    if (idStart + idLength < idEnd)
        reading.windowTabs = output.substr(idStart + idLength + 1, idEnd - idStart - idLength - 1);
    // Everything after the marker line is the pane's text, so nothing may follow capture-pane in
    // the call.
    reading.paneText = output.substr(idEnd + 1);
    return reading;
}

bool holdsTab(const ScreenReading& reading, const TabIdentity& tab) {
    std::istringstream words(reading.windowTabs);
    std::string pid, started;
    // Compared as decimal text, so the pid and start time must read exactly as to_string writes
    // them.
    if (!(words >> pid >> started) || pid != std::to_string(tab.serverPid) ||
        started != std::to_string(tab.serverStarted))
        return false;
    // tmux window ids are written with '@'; a tmuxWindow of 5 matches the word "@5" only.
    const std::string window = "@" + std::to_string(tab.tmuxWindow);
    for (std::string word; words >> word;) {
        if (word == window)
            return true;
    }
    return false;
}

std::vector<std::string> serverAndPaneTextCommands(const std::string& pane) {
    std::vector<std::string> result{
        "display-message", "-p", "-t", pane, std::string(tmux_invocation::serverFormat), ";"};
    const std::vector<std::string> paneText = paneTextCommand(pane);
    result.insert(result.end(), paneText.begin(), paneText.end());
    return result;
}

std::optional<std::string> paneTextOfServer(const std::string& output, const TabIdentity& tab) {
    const std::string serverLine = serverOf(tab) + "\n";
    // Output from a different server starts with a different first line and gives no text.
    if (output.compare(0, serverLine.size(), serverLine) != 0)
        return std::nullopt;
    return output.substr(serverLine.size());
}

} // namespace corvane::screen_reading
