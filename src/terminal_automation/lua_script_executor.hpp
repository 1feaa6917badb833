#pragma once

#include "bridge_models/terminal_automating.hpp"
#include "capture_protocol/screen_reading.hpp"
#include "platform/user_folders.hpp"
#include "terminal_automation/script_value.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class KeptCaptureProgram;
class LuaHost;

/// What an executor reaches outside its script; tests replace any of them.
struct LuaScriptExecutorOptions {
    /// Whether the terminal runs (the user's tmux server answers on its socket), asked by status()
    /// before any script call. Empty: no probe of its own; the script's status handler finds out.
    std::function<bool()> terminalRunning;
    /// The capture program, kept running between captures as `<tool> --serve <idle milliseconds>` and
    /// handed each capture as a request (see capture_exchange.hpp) that names the window's tmux session
    /// and the tab's identity and, when the tab's lookup read the screen for the capture, carries that
    /// reading. Empty: the application's own, bundledCaptureToolPath().
    std::filesystem::path captureTool;
    /// How long a capture program kept running waits for the next capture before it ends.
    std::chrono::milliseconds captureIdleTime = std::chrono::seconds(60);
    /// The folder in which the capture folder "Corvane" is made. Empty: the process's private
    /// temporary folder ("corvane-<uid>" in TMPDIR or /tmp).
    std::filesystem::path temporaryFolder;
    /// How long one tmux command may take before it is killed and its operation fails.
    std::chrono::milliseconds tmuxDeadline = std::chrono::seconds(10);
    /// How long the capture program may take.
    std::chrono::milliseconds captureDeadline = std::chrono::seconds(30);
};

/// The adapter that carries out every terminal operation by calling handlers of the terminal script
/// ("TerminalBridge", a Lua script run by an embedded interpreter). Operations run whole and one at a
/// time, script call and capture program included, whichever thread calls them.
class LuaScriptExecutor final : public TerminalAutomating {
public:
    /// Loads the script. Throws PlatformError "Corvane.AppleScript", -2700, "Bundled Terminal
    /// AppleScript failed to compile." when it does not load.
    explicit LuaScriptExecutor(const std::string& source, LuaScriptExecutorOptions options = {});
    ~LuaScriptExecutor() override;

    /// The text of the script resource in the application's resource bundle, read once per process;
    /// empty when it is missing, unreadable or not UTF-8.
    static const std::string& bundledScriptSource();
    /// The text of the script at `path`, by the same rules.
    static std::string scriptSource(const std::filesystem::path& path);
    /// The text of the first candidate that reads as UTF-8 text; empty when none does.
    static std::string firstScriptSource(const std::vector<std::filesystem::path>& candidates);
    /// Where the script resource is looked for, first match first.
    static std::vector<std::filesystem::path> bundledScriptCandidates();
    /// The capture program beside the running executable: <bundle>/Contents/Helpers/corvane-capture.
    static std::filesystem::path bundledCaptureToolPath();
    /// Removes, from the capture folder in the private temporary folder that `environment` names, the
    /// files that capture programs ended in the middle of writing left behind; finished captures stay,
    /// since a client may still read them. For start-up, before any capture of this process runs.
    /// Throws PlatformError.
    static void removeUnfinishedCaptures(const Environment& environment);

    TerminalRuntimeStatus status() override;
    std::vector<TerminalTabSnapshot> listSessions() override;
    std::vector<TerminalTabSnapshot> tabsWithTTY(const std::string& tty) override;
    std::vector<TerminalTabSnapshot> tabsWithTTYBeforeCapture(const std::string& tty,
                                                              std::int64_t windowId) override;
    TerminalTabSnapshot createWindow() override;
    void sendCommand(const std::string& command, const std::string& tty, std::int64_t windowId,
                     bool allowBusy) override;
    void sendKey(TerminalKey key, std::int64_t repeatCount, const std::string& tty, std::int64_t windowId,
                 bool allowBusy) override;
    TerminalOutput readOutput(OutputSource source, std::int64_t maxCharacters, const std::string& tty,
                              std::int64_t windowId) override;
    TerminalScreenCapture captureScreen(const std::string& tty, std::int64_t windowId) override;
    void focus(const std::string& tty, std::int64_t windowId) override;

    /// Calls "bridgeStatus" once, whether or not the terminal runs.
    void requestAutomationAccess();
    /// Calls "systemEventsStatus" once.
    void requestSystemEventsAccess();
    /// Closes a window; nothing in the application calls it.
    void closeTestWindow(std::int64_t windowId);

    /// The key code of a special key, the number the terminal script maps to tmux's key name.
    static std::int32_t keyCode(TerminalKey key);

private:
    using Argument = ScriptArgument;
    ScriptValue call(const std::string& handler, const std::vector<Argument>& arguments);
    std::filesystem::path captureFolder() const;

    std::mutex mutex_;

    // Listings shared by the listSessions() calls that wait at the same time: each call takes the result
    // of a listing that started after it arrived, so every caller still sees tmux's state as it was
    // after its call began.
    struct Listing {
        std::vector<TerminalTabSnapshot> tabs;
        std::exception_ptr error;
    };
    std::mutex listingMutex_;
    std::condition_variable listingDone_;
    bool listing_ = false;
    std::uint64_t listingsStarted_ = 0;
    std::uint64_t listingsFinished_ = 0;
    std::shared_ptr<const Listing> lastListing_;
    std::unique_ptr<LuaHost> script_;
    LuaScriptExecutorOptions options_;
    std::unique_ptr<KeptCaptureProgram> captureProgram_; ///< made on the first capture

    /// What a lookup that found exactly one tab hands to the action on that tab that follows it in the
    /// same tool call: the tab (its tty, window id and identity) and, for a capture, the screen read with
    /// it. The rule: a hand-over holds only within the tool call that made the lookup, which is the one
    /// thread that calls both, and only for the same tab. So each thread has at most one; that thread's
    /// next tab operation (a lookup, a creation, an action, a closing) takes it, and only an action on
    /// the same tty and window id uses it: the script then acts on the tab with that identity, as the
    /// lookup read it when the script still holds that read, and never on another tab in its place.
    struct LookupHandOver {
        std::uint64_t caller = 0; ///< callingThread() of the lookup's thread
        std::string tty;
        std::int64_t windowId = 0;
        std::string identity;
        std::optional<screen_reading::ScreenReading> screen;
    };
    /// Leaves the hand-over of a lookup's reply, when it found exactly one tab.
    void handOver(const std::string& tty, const ScriptValue& reply);
    /// Takes this thread's hand-over, ending it.
    std::optional<LookupHandOver> takeHandOver();
    /// Takes this thread's hand-over; gives it when it names the tab at `tty` in window `windowId`.
    std::optional<LookupHandOver> takeHandOver(const std::string& tty, std::int64_t windowId);
    /// Calls an action's handler on the tab `handOver` hands over, if any.
    ScriptValue callOnTab(const std::optional<LookupHandOver>& handOver, const std::string& handler,
                          const std::vector<Argument>& arguments);
    std::vector<LookupHandOver> handOvers_; ///< guarded by mutex_
};

/// True unless tmux reports that no server runs on the user's socket (a socket that the user may
/// not use counts as running: the script then reports the refusal). A tmux that does not answer
/// within `deadline` is killed, and the check fails with the error of any failed operation.
bool tmuxServerAnswers(std::chrono::milliseconds deadline = std::chrono::seconds(10));

} // namespace corvane
