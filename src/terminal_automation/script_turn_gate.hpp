#pragma once

#include "bridge_models/call_bound.hpp"
#include "terminal_automation/script_host_library.hpp"

#include <condition_variable>
#include <mutex>
#include <string>

namespace corvane {

/// Fails an operation whose call ended, for `reason`, before it acted, with `cause` as the error's cause.
[[noreturn]] void endWithoutActing(CallEndedError::Reason reason, const std::string& cause);

/// The one turn at the terminal script: operations hold it one at a time, whichever thread runs them.
/// While a turn is held, the script's programs are bounded by the holder's call (`bounds.call`).
class ScriptTurnGate {
public:
    /// `bounds` outlives the gate.
    explicit ScriptTurnGate(ScriptRunBounds& bounds);

    /// Holds the turn while it lives.
    class Turn {
    public:
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        friend class ScriptTurnGate;
        explicit Turn(ScriptTurnGate& gate) : gate_(gate) {}
        ScriptTurnGate& gate_;
    };

    /// Waits for the turn within `call`, and fails without running when the call passes its limit or is
    /// cancelled first, or the gate is closed.
    Turn take(const CallBound& call);

    /// Whether close() has been called.
    bool isClosed();

    /// Fails every wait for the turn, and every later one, at once, and stops the programs of the
    /// turn's holder. May be called from any thread.
    void close();

private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool busy_ = false;   ///< guarded by mutex_
    bool closed_ = false; ///< guarded by mutex_
    ScriptRunBounds& bounds_;
};

} // namespace corvane
