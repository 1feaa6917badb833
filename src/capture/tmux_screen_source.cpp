#include "capture/tmux_screen_source.hpp"

#include "capture/capture_error.hpp"
#include "capture_protocol/screen_reading.hpp"
#include "platform/child_process.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

namespace corvane {

namespace {

/// Runs tmux with `commands`; a tmux that cannot be started or does not answer in time is a capture
/// failure.
ChildProcessResult runTmux(std::vector<std::string> commands, std::chrono::milliseconds deadline) {
    commands.insert(commands.begin(), "tmux");
    try {
        return runChildProcess(commands, std::nullopt, deadline);
    } catch (const ChildProcessStartError& error) {
        throw CaptureError("cannot run tmux: " + error.description.value_or(""));
    } catch (const ChildProcessTimeout&) {
        throw CaptureError("tmux did not answer in time");
    }
}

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

/// The screen as tmux shows it now: every pane listed and, when `window` is named and still open, the
/// text of the pane it shows, all in one tmux call. A window that has gone holds no tab: with `tabWanted`
/// that fails the capture.
screen_reading::ScreenReading readScreen(std::optional<long long> window, bool tabWanted,
                                         std::chrono::milliseconds deadline) {
    if (window) {
        const std::string marker = screen_reading::newMarker();
        const ChildProcessResult result =
            runTmux(screen_reading::commands(capture_exchange::windowTarget(*window), marker), deadline);
        if (result.exitStatus == 0) {
            if (std::optional<screen_reading::ScreenReading> reading =
                    screen_reading::split(result.standardOutput, marker))
                return std::move(*reading);
        }
        if (tabWanted)
            throw TabChangedError();
        // Otherwise (the window has gone, say) the listing alone.
    }
    ChildProcessResult result = runTmux(screen_reading::listingCommand(), deadline);
    if (result.exitStatus != 0)
        throw CaptureError("no terminal window is open (tmux did not answer)");
    return {std::move(result.standardOutput), {}, {}};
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
        if (!readNumber(field[0].substr(1), number) || number < 0 ||
            number > capture_exchange::largestWindow || !readNumber(field[1], windowActive) ||
            !readSide(field[2], window.columns) || !readSide(field[3], window.rows) ||
            !readNumber(field[4], zoomed) || !readSide(field[6], pane.left) ||
            !readSide(field[7], pane.top) || !readSide(field[8], pane.width) ||
            !readSide(field[9], pane.height) || !readNumber(field[10], paneActive) ||
            !readSide(field[11], pane.cursorX) || !readSide(field[12], pane.cursorY) ||
            !readNumber(field[13], cursorFlag))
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

std::vector<WindowSnapshot>
TmuxScreenSource::windowsInSlot(long long slot, std::optional<long long> window,
                                const std::optional<screen_reading::ScreenReading>& reading,
                                const std::optional<screen_reading::TabIdentity>& tab) const {
    std::optional<screen_reading::ScreenReading> ownReading;
    const screen_reading::ScreenReading& screen =
        reading ? *reading : ownReading.emplace(readScreen(window, tab.has_value(), deadline));
    if (tab && !screen_reading::holdsTab(screen, *tab))
        throw TabChangedError();
    std::vector<WindowSnapshot> windows = parsePaneList(screen.listing);
    std::erase_if(windows, [&](const WindowSnapshot& shown) { return shown.slot != slot; });
    for (WindowSnapshot& shown : windows)
        for (PaneSnapshot& pane : shown.panes) {
            if (shown.zoomed && !pane.active)
                continue;
            if (pane.paneId == screen.paneId) {
                pane.text = screen.paneText;
                continue;
            }
            // Pane ids start from 0 again on a new server: for a tab, a pane's text counts only when it
            // comes from the tab's server.
            if (tab) {
                const ChildProcessResult text =
                    runTmux(screen_reading::serverAndPaneTextCommands(pane.paneId), deadline);
                if (text.exitStatus != 0)
                    continue; // a pane that closed since the listing shows as empty
                std::optional<std::string> paneText =
                    screen_reading::paneTextOfServer(text.standardOutput, *tab);
                if (!paneText)
                    throw TabChangedError();
                pane.text = std::move(*paneText);
                continue;
            }
            const ChildProcessResult text = runTmux(screen_reading::paneTextCommand(pane.paneId), deadline);
            // A pane that closed since the listing shows as empty.
            if (text.exitStatus == 0)
                pane.text = text.standardOutput;
        }
    return windows;
}

} // namespace corvane
