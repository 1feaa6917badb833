#pragma once

#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_automating.hpp"
#include "bridge_models/terminal_key.hpp"
#include "bridge_models/terminal_output.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// A TerminalAutomating for tests: records every call with its arguments and answers with scripted
/// replies or failures. Safe to call from several threads.
class FakeTerminalAutomation : public TerminalAutomating {
public:
    enum class Operation {
        status,
        listSessions,
        createWindow,
        sendCommand,
        sendKey,
        readOutput,
        captureScreen,
        focus
    };

    /// One recorded call; only the fields of its operation are set.
    struct Call {
        Operation operation = Operation::status;
        std::string tty;
        std::int64_t windowId = 0;
        std::string identity; ///< the identity of the tab an action named
        std::string command;
        std::optional<TerminalKey> key;
        std::int64_t repeatCount = 0;
        bool allowBusy = false;
        std::optional<OutputSource> source;
        std::int64_t maxCharacters = 0;
        /// The end of the bound the operation was given; none for status().
        std::optional<CallBound::Clock::time_point> callEnd;
    };

    // Scripted replies.
    void setStatus(const TerminalRuntimeStatus& status);
    void setTabs(std::vector<TerminalTabSnapshot> tabs);
    std::vector<TerminalTabSnapshot> tabs() const;
    /// The tab `createWindow()` returns; it is also appended to the listed tabs, as a new window would be.
    void setCreatedTab(const TerminalTabSnapshot& tab);
    void setOutput(const TerminalOutput& output);
    void setCapture(const TerminalScreenCapture& capture);

    /// Every later call of `operation` fails with `error` (the call is still recorded), `times` times or,
    /// without a count, until `clearFailure`.
    void failWith(Operation operation, std::exception_ptr error,
                  std::optional<std::size_t> times = std::nullopt);
    template <class Error>
    void failWith(Operation operation, const Error& error, std::optional<std::size_t> times = std::nullopt) {
        failWith(operation, std::make_exception_ptr(error), times);
    }
    void clearFailure(Operation operation);

    /// Runs at the start of every call of `operation`, after it is recorded and outside the fake's lock:
    /// it may block (to hold a call open) or throw (to fail it). The fake itself neither waits nor checks
    /// the bound it is given.
    void setHandler(Operation operation, std::function<void()> handler);

    std::vector<Call> calls() const;
    std::vector<Operation> operations() const;
    std::size_t count(Operation operation) const;
    void clearCalls();

    static const char* name(Operation operation);

    /// The window ids that lookups before a capture named, in order; each such lookup is then made
    /// and recorded as the default makes it.
    std::vector<std::int64_t> lookupsBeforeCapture() const;

    TerminalRuntimeStatus status() override;
    std::vector<TerminalTabSnapshot> listSessions(const CallBound& bound) override;
    std::vector<FoundTab> findTabs(const CallBound& bound, const std::string& tty,
                                   std::optional<std::int64_t> captureWindow = std::nullopt) override;
    TerminalTabSnapshot createWindow(const CallBound& bound) override;
    void sendCommand(const CallBound& bound, const std::string& command, const FoundTab& tab,
                     bool allowBusy) override;
    void sendKey(const CallBound& bound, TerminalKey key, std::int64_t repeatCount, const FoundTab& tab,
                 bool allowBusy) override;
    TerminalOutput readOutput(const CallBound& bound, OutputSource source, std::int64_t maxCharacters,
                              const FoundTab& tab) override;
    TerminalScreenCapture captureScreen(const CallBound& bound, const FoundTab& tab) override;
    void focus(const CallBound& bound, const FoundTab& tab) override;

private:
    struct Failure {
        std::exception_ptr error;
        std::optional<std::size_t> remaining;
    };

    /// Records the call, runs the handler and throws a scripted failure.
    void enter(const Call& call);

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<std::int64_t> lookupsBeforeCapture_;
    std::map<Operation, Failure> failures_;
    std::map<Operation, std::function<void()>> handlers_;
    TerminalRuntimeStatus status_{true, 1, AutomationPermission::granted};
    std::vector<TerminalTabSnapshot> tabs_;
    TerminalTabSnapshot createdTab_{"/dev/ttys900", 900, 1, 1, "New Window", false, true};
    TerminalOutput output_;
    TerminalScreenCapture capture_{"/tmp/terminal-capture.png"};
};

} // namespace corvane
