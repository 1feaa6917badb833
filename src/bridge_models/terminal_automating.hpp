#pragma once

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

/// What an adapter's lookup before a capture read for that capture, in the adapter's own form: the
/// bridge hands it, unread, to the capture of the tab that lookup found.
class CapturePreparation {
public:
    virtual ~CapturePreparation() = default;
};

/// What an adapter's lookup before an action on a tab read for that action, in the adapter's own form:
/// the bridge hands it, unread, to the action on the tab that lookup found.
class ActionPreparation {
public:
    virtual ~ActionPreparation() = default;
};

/// The tabs a lookup found and, for the capture or the action that follows it at once, what the same
/// read took for it (or none).
struct TabLookup {
    std::vector<TerminalTabSnapshot> tabs;
    std::shared_ptr<const CapturePreparation> capture;
    std::shared_ptr<const ActionPreparation> action;
};

/// The only way the bridge reaches the terminal. An action takes the tab it acts on as an argument (its
/// tty path, window id and identity) and acts on that tab only, failing as for a tab that is gone when
/// the tab at that place is another one; nothing passes from one call to the next.
/// Every operation blocks until it is done and throws PlatformError on failure. Implementations
/// serialise their own operations; any thread may call any operation.
class TerminalAutomating {
public:
    virtual ~TerminalAutomating() = default;

    /// Whether the terminal runs, its window count and the permission as far as the adapter knows it.
    virtual TerminalRuntimeStatus status() = 0;

    /// One snapshot per tab, in the order the terminal reports them.
    virtual std::vector<TerminalTabSnapshot> listSessions() = 0;

    /// One snapshot per tab whose tty is `tty`, read afresh as `listSessions()` reads them. The default
    /// filters `listSessions()`; an adapter may read only what these tabs need.
    virtual std::vector<TerminalTabSnapshot> tabsWithTTY(const std::string& tty);

    /// `tabsWithTTY(tty)` before a capture of window `windowId`: the adapter may read what that capture
    /// needs in the same read and return it with the tabs. The default returns no preparation.
    virtual TabLookup tabsWithTTYBeforeCapture(const std::string& tty, std::int64_t windowId);

    /// `tabsWithTTY(tty)` before an action on the tab found (a command, a key, a read or a focus): the
    /// adapter may return with the tabs what that action needs from the same read. The default returns
    /// no preparation.
    virtual TabLookup tabsWithTTYBeforeAction(const std::string& tty);

    /// Opens a new window and returns the snapshot of its tab.
    virtual TerminalTabSnapshot createWindow() = 0;

    /// Hands the exact command text to the tab (not that it ran). With `allowBusy` it may go to a
    /// tab whose foreground process is busy.
    virtual void sendCommand(const std::string& command, const TerminalTabAddress& tab, bool allowBusy) = 0;

    /// Presses `key` `repeatCount` times in the tab. The default fails with "Corvane.Automation",
    /// -1708, "Special key input is not supported by this automation adapter.".
    virtual void sendKey(TerminalKey key, std::int64_t repeatCount, const TerminalTabAddress& tab,
                         bool allowBusy);

    /// The tab's visible text or its scrollback; `originalCharacterCount` counts the whole text
    /// before any bounding. The caller cuts the text to `maxCharacters` itself.
    virtual TerminalOutput readOutput(OutputSource source, std::int64_t maxCharacters,
                                      const TerminalTabAddress& tab) = 0;

    /// Writes a PNG of the tab's window and returns its path.
    virtual TerminalScreenCapture captureScreen(const TerminalTabAddress& tab) = 0;

    /// `captureScreen(tab)` with what the lookup before it prepared (null: nothing), which an adapter
    /// uses only for the tab that lookup found. The default is `captureScreen(tab)`.
    virtual TerminalScreenCapture captureScreenWith(const TerminalTabAddress& tab,
                                                    const CapturePreparation* preparation);

    /// Selects the tab and brings its window and the terminal to the front.
    virtual void focus(const TerminalTabAddress& tab) = 0;

    /// The actions above with what the lookup before them prepared (null: nothing), which an adapter
    /// uses only for the tab that lookup found. The defaults are the actions without it.
    virtual void sendCommandWith(const std::string& command, const TerminalTabAddress& tab, bool allowBusy,
                                 const ActionPreparation* preparation);
    virtual void sendKeyWith(TerminalKey key, std::int64_t repeatCount, const TerminalTabAddress& tab,
                             bool allowBusy, const ActionPreparation* preparation);
    virtual TerminalOutput readOutputWith(OutputSource source, std::int64_t maxCharacters,
                                          const TerminalTabAddress& tab, const ActionPreparation* preparation);
    virtual void focusWith(const TerminalTabAddress& tab, const ActionPreparation* preparation);
};

} // namespace corvane
