#include "capture/tmux_screen_source.hpp"

#include "capture/capture_error.hpp"
#include "platform/child_process.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>

namespace corvane {

namespace {

/// Runs tmux; a tmux that cannot be started or does not answer in time is a capture failure.
ChildProcessResult runTmux(const std::vector<std::string>& arguments, std::chrono::milliseconds deadline) {
    try {
        return runChildProcess(arguments, std::nullopt, deadline);
    } catch (const ChildProcessStartError& error) {
        throw CaptureError("cannot run tmux: " + error.description);
    } catch (const ChildProcessTimeout&) {
        throw CaptureError("tmux did not answer in time");
    }
}

// The slot comes first, behind a letter, so that a session without one gives a field that reads as
// no number.
const char* const paneFormat =
    "S#{@corvane-slot} #{session_id} #{window_active} #{window_width} #{window_height} "
    "#{window_zoomed_flag} #{pane_id} #{pane_left} #{pane_top} #{pane_width} "
    "#{pane_height} #{pane_active} #{cursor_x} #{cursor_y} #{cursor_flag}";

constexpr long long maximumWindowNumber = 0xFFFFFFFFLL; // tmux numbers sessions with 32 bits

bool readNumber(const std::string& text, long long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

bool readSide(const std::string& text, int& value) {
    long long number = 0;
    if (!readNumber(text, number) || number < 0 || number > virtual_screen::maximumWindowCells)
        return false;
    value = static_cast<int>(number);
    return true;
}

} // namespace

std::vector<WindowSnapshot> parsePaneList(const std::string& listing) {
    std::map<long long, WindowSnapshot> windows;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> field;
        for (std::string item; fields >> item;)
            field.push_back(item);
        long long slot = -1;
        if (field.size() != 15 || field[0].size() < 2 || field[0][0] != 'S' ||
            !readNumber(field[0].substr(1), slot) || !virtual_screen::slotArea(slot))
            continue;
        field.erase(field.begin());
        if (field[0].size() < 2 || field[0][0] != '$' || field[5].empty() || field[5][0] != '%')
            continue;
        long long number = 0;
        long long windowActive = 0, zoomed = 0, paneActive = 0, cursorFlag = 0;
        WindowSnapshot window;
        PaneSnapshot pane;
        if (!readNumber(field[0].substr(1), number) || number < 0 || number > maximumWindowNumber ||
            !readNumber(field[1], windowActive) || !readSide(field[2], window.columns) ||
            !readSide(field[3], window.rows) || !readNumber(field[4], zoomed) ||
            !readSide(field[6], pane.left) || !readSide(field[7], pane.top) ||
            !readSide(field[8], pane.width) || !readSide(field[9], pane.height) ||
            !readNumber(field[10], paneActive) || !readSide(field[11], pane.cursorX) ||
            !readSide(field[12], pane.cursorY) || !readNumber(field[13], cursorFlag))
            continue;
        if (windowActive != 1)
            continue;
        pane.paneId = field[5];
        pane.active = paneActive == 1;
        pane.cursorVisible = cursorFlag == 1;
        window.windowNumber = number;
        window.slot = slot;
        window.zoomed = zoomed == 1;
        auto [entry, inserted] = windows.try_emplace(number, window);
        if (!inserted && (entry->second.columns != window.columns || entry->second.rows != window.rows))
            continue;
        entry->second.panes.push_back(std::move(pane));
    }
    std::vector<WindowSnapshot> result;
    for (auto& [number, window] : windows)
        result.push_back(std::move(window));
    return result;
}

std::vector<WindowSnapshot> TmuxScreenSource::windowsMeeting(const ScreenRect& rect) const {
    const ChildProcessResult listing = runTmux({"tmux", "list-panes", "-a", "-F", paneFormat}, deadline);
    if (listing.exitStatus != 0)
        throw CaptureError("no terminal window is open (tmux did not answer)");
    std::vector<WindowSnapshot> windows = parsePaneList(listing.standardOutput);
    const std::optional<long long> slot = virtual_screen::slotHolding(rect);
    std::erase_if(windows, [&](const WindowSnapshot& window) { return !slot || window.slot != *slot; });
    for (WindowSnapshot& window : windows)
        for (PaneSnapshot& pane : window.panes) {
            if (window.zoomed && !pane.active)
                continue;
            const ChildProcessResult text =
                runTmux({"tmux", "capture-pane", "-p", "-e", "-N", "-t", pane.paneId}, deadline);
            // A pane that closed since the listing shows as empty.
            if (text.exitStatus == 0)
                pane.text = text.standardOutput;
        }
    return windows;
}

} // namespace corvane
