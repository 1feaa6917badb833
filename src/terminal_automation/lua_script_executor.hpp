#pragma once

#include "bridge_models/clock.hpp"
#include "bridge_models/terminal_automating.hpp"
#include "capture_protocol/capture_exchange.hpp"
#include "terminal_automation/script_host_library.hpp"
#include "terminal_automation/script_turn_gate.hpp"
#include "terminal_automation/script_value.hpp"
#include "terminal_automation/shared_listing.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class KeptCaptureProgram;
class LuaHost;

/// What an executor reaches outside its script; tests replace any of them.
struct LuaScriptExecutorOptions {
    /// The capture program, kept running between captures as `<tool> --serve <idle milliseconds>` and
    /// handed each capture as a request (see capture_exchange.hpp) that names the window's tmux session
    /// and the tab's identity and, when the tab's lookup or the script read the screen with the window's
    /// bounds, carries that reading. Empty: the application's own, bundledCaptureToolPath().
    std::filesystem::path captureTool;
    /// How long a capture program kept running waits for the next capture before it ends.
    std::chrono::milliseconds captureIdleTime = std::chrono::seconds(60);
    /// The folder in which the capture folder "Corvane" is made. Empty: the process's private
    /// temporary folder ("corvane-<uid>" in TMPDIR or /tmp).
    std::filesystem::path temporaryFolder;
    /// How long one tmux command may take before it is killed and its operation fails, within what is
    /// left of its call; also the limit of the calls the executor makes for itself (status()).
    std::chrono::milliseconds tmuxDeadline = CallBound::toolCallLimit;
    /// How long the capture program may take, within what is left of its call.
    std::chrono::milliseconds captureDeadline = CallBound::captureCallLimit;
};

/// The adapter that carries out every terminal operation by calling handlers of the terminal script
/// ("TerminalBridge", a Lua script run by an embedded interpreter). Operations run whole and one at a
/// time, script call and capture program included, whichever thread calls them. One whose call passes
/// its limit, or is cancelled, while it waits for its turn fails without running, as every operation
/// does once the executor is closed; the check of cancellation is repeated right before each tmux the
/// script starts, so that a cancelled call does not act.
class LuaScriptExecutor final : public TerminalAutomating {
public:
    /// Loads the script, which dates the window order it keeps by `clock`. Throws PlatformError
    /// "Corvane.AppleScript", -2700, "Bundled Terminal AppleScript failed to compile." when it does not
    /// load.
    LuaScriptExecutor(const ScriptSource& source, Clock clock, LuaScriptExecutorOptions options = {});
    ~LuaScriptExecutor() override;

    /// The capture program beside the running executable: <bundle>/Contents/Helpers/corvane-capture.
    static std::filesystem::path bundledCaptureToolPath();

    TerminalRuntimeStatus status() override;
    std::vector<TerminalTabSnapshot> listSessions(const CallBound& call) override;
    std::vector<FoundTab> findTabs(const CallBound& call, const std::string& tty,
                                   std::optional<std::int64_t> captureWindow = std::nullopt) override;
    TerminalTabSnapshot createWindow(const CallBound& call) override;
    void sendCommand(const CallBound& call, const std::string& command, const FoundTab& tab,
                     bool allowBusy) override;
    void sendKey(const CallBound& call, TerminalKey key, std::int64_t repeatCount, const FoundTab& tab,
                 bool allowBusy) override;
    TerminalOutput readOutput(const CallBound& call, OutputSource source, std::int64_t maxCharacters,
                              const FoundTab& tab) override;
    TerminalScreenCapture captureScreen(const CallBound& call, const FoundTab& tab) override;
    void focus(const CallBound& call, const FoundTab& tab) override;

    /// Calls "bridgeStatus" once, whether or not the terminal runs.
    void requestAutomationAccess();
    /// Calls "systemEventsStatus" once.
    void requestSystemEventsAccess();

    /// Fails every operation that waits for its turn, and every later one, at once without running it,
    /// and stops the running one's tmux or capture program. For an application that quits; may be
    /// called from any thread.
    void close();

    /// The key code of a special key, the number the terminal script maps to tmux's key name.
    static std::int32_t keyCode(TerminalKey key);

private:
    using Argument = ScriptArgument;
    /// Calls the script's `handler` with the turn held.
    ScriptValue runHandler(const std::string& handler, const std::vector<Argument>& arguments);

    ScriptRunBounds bounds_; ///< bounds the running operation's programs; outlives the script
    ScriptTurnGate turns_{bounds_};
    const Clock clock_;      ///< dates the script's window order; outlives the script
    SharedListing listings_;
    std::unique_ptr<LuaHost> script_;
    LuaScriptExecutorOptions options_;
    std::unique_ptr<KeptCaptureProgram> captureProgram_; ///< made on the first capture

    /// Runs the capture `request` names (all but its picture's path) with the turn held.
    TerminalScreenCapture capture(const CallBound& call, capture_exchange::Request request);
};

} // namespace corvane
