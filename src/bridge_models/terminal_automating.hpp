#pragma once

#include "bridge_models/call_bound.hpp"
#include "bridge_models/found_tab.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_key.hpp"
#include "bridge_models/terminal_output.hpp"
#include "bridge_models/terminal_tab_address.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"
#include "platform/platform_error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// The terminal's runtime status as an adapter reports it. No adapter reports `denied`: a refused
/// permission arrives as a failure.
struct TerminalRuntimeStatus {
    bool running = false;
    std::int64_t windowCount = 0;
    AutomationPermission permission = AutomationPermission::unknown;

    TerminalRuntimeStatus() = default;
    TerminalRuntimeStatus(bool running, std::int64_t windowCount, AutomationPermission permission)
        : running(running), windowCount(windowCount), permission(permission) {}

    friend bool operator==(const TerminalRuntimeStatus&, const TerminalRuntimeStatus&) = default;
};

/// The only way the bridge reaches the terminal. An action takes the tab it acts on as a lookup found it
/// and acts on that tab only, failing as for a tab that is gone when the tab at that place is another
/// one; nothing passes from one call to the next.
/// Every operation but status() belongs to one call and takes its bound (`call`): it waits, and runs
/// what it starts, only for what is left of the call, and fails with CallEndedError, without acting,
/// when the call has passed its limit or its caller has given up on it before its acting step began.
/// Every operation blocks until it is done and throws PlatformError on failure. Implementations
/// serialise their own operations; any thread may call any operation.
class TerminalAutomating {
public:
    virtual ~TerminalAutomating() = default;

    /// Whether the terminal runs, its window count and the permission as far as the adapter knows it.
    virtual TerminalRuntimeStatus status() = 0;

    /// One snapshot per tab, in the order the terminal reports them.
    virtual std::vector<TerminalTabSnapshot> listSessions(const CallBound& call) = 0;

    /// The tabs whose tty is `tty`, read afresh as `listSessions()` reads them, each with where tmux
    /// showed it. With `captureWindow`, the window of a capture that follows at once, the same read takes
    /// the screen for the capture of the one tab found there, when it can. The default filters
    /// `listSessions()` and finds no place and no screen.
    virtual std::vector<FoundTab> findTabs(const CallBound& call, const std::string& tty,
                                           std::optional<std::int64_t> captureWindow = std::nullopt);

    /// Opens a new window and returns the snapshot of its tab.
    virtual TerminalTabSnapshot createWindow(const CallBound& call) = 0;

    /// Every action below acts on `tab`, which a lookup of the same call found.

    /// Hands the exact command text to the tab (not that it ran). With `allowBusy` it may go to a
    /// tab whose foreground process is busy.
    virtual void sendCommand(const CallBound& call, const std::string& command, const FoundTab& tab,
                             bool allowBusy) = 0;

    /// Presses `key` `repeatCount` times in the tab. The default fails with "Corvane.Automation",
    /// -1708, "Special key input is not supported by this automation adapter.".
    virtual void sendKey(const CallBound& call, TerminalKey key, std::int64_t repeatCount,
                         const FoundTab& tab, bool allowBusy);

    /// The tab's visible text or its scrollback; `originalCharacterCount` counts the whole text
    /// before any bounding. The caller cuts the text to `maxCharacters` itself.
    virtual TerminalOutput readOutput(const CallBound& call, OutputSource source, std::int64_t maxCharacters,
                                      const FoundTab& tab) = 0;

    /// Writes a PNG of the tab's window and returns its path.
    virtual TerminalScreenCapture captureScreen(const CallBound& call, const FoundTab& tab) = 0;

    /// Selects the tab and brings its window and the terminal to the front.
    virtual void focus(const CallBound& call, const FoundTab& tab) = 0;
};

} // namespace corvane
