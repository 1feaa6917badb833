#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace corvane {

/// Thrown by an operation that gave up because its request was cancelled.
class RequestCancelledError : public std::runtime_error {
public:
    RequestCancelledError() : std::runtime_error("The request was cancelled.") {}
};

/// Tells one request's work that its caller has given up on it. Whoever does the work may register an
/// action (waking a blocked read, say) that runs once, when the request is cancelled. Safe to use from
/// any thread.
class RequestCancellation {
public:
    /// `onWait`, when given, runs each time the work begins to wait on something cancelling wakes (an
    /// action is registered), on the thread that registers it and outside this object's lock.
    explicit RequestCancellation(std::function<void()> onWait = nullptr);

    /// Marks the request cancelled and runs the registered action, if any; later calls do nothing.
    void cancel();
    bool isCancelled() const;

    /// Registers the action to run on cancellation, replacing any earlier one; runs it at once when
    /// the request is already cancelled. The action runs under this object's lock, so it must not call
    /// back into it.
    void setAction(std::function<void()> action);
    /// Removes the action; once this returns the action is not running and will not run. True when
    /// the action has run.
    bool clearAction();
    /// When the current action was registered: since then the work has waited on something that
    /// cancelling wakes. None while no action is registered.
    std::optional<std::chrono::steady_clock::time_point> waitingSince() const;

private:
    const std::function<void()> onWait_;
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    bool actionRan_ = false;
    std::function<void()> action_;
    std::optional<std::chrono::steady_clock::time_point> actionSetAt_;
};

} // namespace corvane
