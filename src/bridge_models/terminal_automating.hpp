#pragma once

#include "bridge_models/call_bound.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_key.hpp"
#include "bridge_models/terminal_output.hpp"
#include "bridge_models/terminal_tab_address.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"
#include "platform/platform_error.hpp"

#include <cstdint>
#include <memory>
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

/// What an adapter's lookup read for the capture or the action that follows it at once on the tab it
/// found, in the adapter's own form: the bridge hands it, unread, to that capture or action.
class TabPreparation {
public:
    virtual ~TabPreparation() = default;
};

/// What follows a lookup at once on the tab it finds: an action (a command, a key, a read or a focus)
/// or a capture of window `windowId`.
struct NextOnTab {
    enum class Kind { action, capture };
    Kind kind = Kind::action;
    std::int64_t windowId = 0;

    static NextOnTab action() { return NextOnTab{Kind::action, 0}; }
    static NextOnTab capture(std::int64_t windowId) { return NextOnTab{Kind::capture, windowId}; }
};

/// The tabs a lookup found and what the same read took for what follows on the tab (or none).
struct TabLookup {
    std::vector<TerminalTabSnapshot> tabs;
    std::shared_ptr<const TabPreparation> preparation;
};

/// The only way the bridge reaches the terminal. An action takes the tab it acts on as an argument (its
/// tty path, window id and identity) and acts on that tab only, failing as for a tab that is gone when
/// the tab at that place is another one; nothing passes from one call to the next.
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

    /// One snapshot per tab whose tty is `tty`, read afresh as `listSessions()` reads them. The default
    /// filters `listSessions()`; an adapter may read only what these tabs need.
    virtual std::vector<TerminalTabSnapshot> tabsWithTTY(const CallBound& call, const std::string& tty);

    /// `tabsWithTTY(tty)` before `next` on the tab found: the adapter may read what `next` needs in the
    /// same read and return it with the tabs. The default returns no preparation.
    virtual TabLookup tabsWithTTYBefore(const CallBound& call, const std::string& tty, const NextOnTab& next);

    /// Opens a new window and returns the snapshot of its tab.
    virtual TerminalTabSnapshot createWindow(const CallBound& call) = 0;

    /// Every action below takes what the lookup before it prepared (`preparation`; null: nothing),
    /// which an adapter uses only for the tab that lookup found, and otherwise reads the terminal itself.

    /// Hands the exact command text to the tab (not that it ran). With `allowBusy` it may go to a
    /// tab whose foreground process is busy.
    virtual void sendCommand(const CallBound& call, const std::string& command, const TerminalTabAddress& tab,
                             bool allowBusy, const TabPreparation* preparation) = 0;

    /// Presses `key` `repeatCount` times in the tab. The default fails with "Corvane.Automation",
    /// -1708, "Special key input is not supported by this automation adapter.".
    virtual void sendKey(const CallBound& call, TerminalKey key, std::int64_t repeatCount,
                         const TerminalTabAddress& tab, bool allowBusy, const TabPreparation* preparation);

    /// The tab's visible text or its scrollback; `originalCharacterCount` counts the whole text
    /// before any bounding. The caller cuts the text to `maxCharacters` itself.
    virtual TerminalOutput readOutput(const CallBound& call, OutputSource source, std::int64_t maxCharacters,
                                      const TerminalTabAddress& tab, const TabPreparation* preparation) = 0;

    /// Writes a PNG of the tab's window and returns its path.
    virtual TerminalScreenCapture captureScreen(const CallBound& call, const TerminalTabAddress& tab,
                                                const TabPreparation* preparation) = 0;

    /// Selects the tab and brings its window and the terminal to the front.
    virtual void focus(const CallBound& call, const TerminalTabAddress& tab,
                       const TabPreparation* preparation) = 0;
};

} // namespace corvane
