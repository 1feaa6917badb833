#include "terminal_automation/script_turn_gate.hpp"

#include "bridge_models/caught_failure.hpp"

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

/// How long the turn is waited for between two looks at whether the call was cancelled.
constexpr std::chrono::milliseconds cancellationLook{50};

} // namespace

void endWithoutActing(CallEndedError::Reason reason, const std::string& cause) {
    throwWithCause(CallEndedError(reason), cause + "; the operation did not run");
}

ScriptTurnGate::ScriptTurnGate(ScriptRunBounds& bounds) : bounds_(bounds) {}

ScriptTurnGate::Turn::~Turn() {
    gate_.bounds_.call = nullptr;
    {
        std::lock_guard lock(gate_.mutex_);
        gate_.busy_ = false;
    }
    gate_.free_.notify_one();
}

ScriptTurnGate::Turn ScriptTurnGate::take(const CallBound& call) {
    std::unique_lock lock(mutex_);
    // Woken when the turn is free or the gate closes; looks at the call's cancellation now and then, so
    // that a call whose caller has gone leaves the queue soon.
    while (busy_ && !closed_) {
        if (call.isCancelled())
            endWithoutActing(CallEndedError::Reason::cancelled,
                             "the call was cancelled while it waited for the terminal script");
        const auto now = std::chrono::steady_clock::now();
        if (now >= call.end()) {
            endWithoutActing(CallEndedError::Reason::pastLimit,
                             "the call's limit of " + std::to_string(call.limit().count()) +
                                 " ms passed while it waited for the terminal script, held by another operation");
        }
        free_.wait_until(lock, std::min(call.end(), now + cancellationLook));
    }
    if (closed_)
        endWithoutActing(CallEndedError::Reason::quitting, "the application is quitting");
    if (call.isCancelled())
        endWithoutActing(CallEndedError::Reason::cancelled,
                         "the call was cancelled before its turn at the terminal script");
    if (call.hasPassed())
        endWithoutActing(CallEndedError::Reason::pastLimit,
                         "the call's limit passed before its turn at the terminal script");
    busy_ = true;
    // The script's programs end by the call's end too, and do not start once it is cancelled; only the
    // turn's holder reads it.
    bounds_.call = &call;
    return Turn(*this);
}

bool ScriptTurnGate::isClosed() {
    std::lock_guard lock(mutex_);
    return closed_;
}

void ScriptTurnGate::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    free_.notify_all();
    bounds_.stop.stop();
}

} // namespace corvane
