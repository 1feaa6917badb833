#include "capture/tmux_screen_source.hpp"

#include "capture/capture_error.hpp"
#include "capture_protocol/screen_reading.hpp"
#include "platform/child_process.hpp"
#include "platform/tmux_invocation.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

namespace corvane {

namespace {

/// How tmux is run for one capture.
struct TmuxBounds {
    std::chrono::milliseconds deadline;
    const ChildProcessStop* stop;
};

/// Runs tmux with `commands`; a tmux that does not answer in time is a capture failure, and one that
/// cannot be started fails with its ChildProcessStartError. Plain: what the program reads is ids,
/// numbers and the panes' text, none of which a client that takes no UTF-8 changes.
ChildProcessResult runTmux(std::vector<std::string> commands, const TmuxBounds& bounds) {
    try {
        return runChildProcess(tmux_invocation::commandLine({}, std::move(commands)), std::nullopt,
                               bounds.deadline, bounds.stop);
    } catch (const ChildProcessTimeout&) {
        throw CaptureError("tmux did not answer in time");
    }
}

/// The screen as tmux shows it now: every pane listed and, when `window` is named and still open, the
/// text of the pane it shows, all in one tmux call. A window that has gone holds no tab: with `tabWanted`
/// that fails the capture.
screen_reading::ScreenReading readScreen(std::optional<long long> window, bool tabWanted,
                                         const TmuxBounds& bounds) {
    if (window) {
        const std::string marker = screen_reading::newMarker();
        const ChildProcessResult result =
            runTmux(screen_reading::commands(capture_exchange::windowTarget(*window), marker), bounds);
        if (result.exitStatus == 0) {
            if (std::optional<screen_reading::ScreenReading> reading =
                    screen_reading::split(result.standardOutput, marker))
                return std::move(*reading);
        }
        if (tabWanted)
            throw TabChangedError();
        // Otherwise (the window has gone, say) the listing alone.
    }
    ChildProcessResult result = runTmux(screen_reading::listingCommand(), bounds);
    if (result.exitStatus != 0)
        throw CaptureError("no terminal window is open (tmux did not answer)");
    return {std::move(result.standardOutput), {}, {}};
}

} // namespace

std::vector<WindowSnapshot> parsePaneList(const std::string& listing) {
    std::map<long long, WindowSnapshot> windows;
    for (screen_reading::ListedPane& listed : screen_reading::readListing(listing)) {
        if (!listed.currentWindow)
            continue;
        WindowSnapshot window;
        window.windowNumber = listed.window;
        window.slot = listed.slot;
        window.columns = listed.columns;
        window.rows = listed.rows;
        window.zoomed = listed.zoomed;
        auto [entry, inserted] = windows.try_emplace(listed.window, window);
        if (!inserted && (entry->second.columns != window.columns || entry->second.rows != window.rows))
            continue;
        entry->second.panes.push_back(PaneSnapshot{std::move(listed.pane), {}});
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
    const TmuxBounds bounds{deadline, stop};
    std::optional<screen_reading::ScreenReading> ownReading;
    const screen_reading::ScreenReading& screen =
        reading ? *reading : ownReading.emplace(readScreen(window, tab.has_value(), bounds));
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
                    runTmux(screen_reading::serverAndPaneTextCommands(pane.paneId), bounds);
                if (text.exitStatus != 0)
                    continue; // a pane that closed since the listing shows as empty
                std::optional<std::string> paneText =
                    screen_reading::paneTextOfServer(text.standardOutput, *tab);
                if (!paneText)
                    throw TabChangedError();
                pane.text = std::move(*paneText);
                continue;
            }
            const ChildProcessResult text = runTmux(screen_reading::paneTextCommand(pane.paneId), bounds);
            // A pane that closed since the listing shows as empty.
            if (text.exitStatus == 0)
                pane.text = text.standardOutput;
        }
    return windows;
}

} // namespace corvane
