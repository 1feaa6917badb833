/*
 * Records one request's cancellation under a mutex and runs the registered wake-up action at most
 * once per registration. `cancel()` runs the current action, and `setAction()` runs a new one at
 * once when cancellation came first. `clearAction()` removes the action and reports whether it
 * ran.
 */
#include "local_control/request_cancellation.hpp"

#include <utility>

namespace corvane {

RequestCancellation::RequestCancellation(std::function<void()> onWait) : onWait_(std::move(onWait)) {}

void RequestCancellation::cancel() {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    if (action_) {
        actionRan_ = true;
        action_();
    }
}

bool RequestCancellation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void RequestCancellation::setAction(std::function<void()> action) {
    const bool waits = static_cast<bool>(action);
    {
        std::lock_guard lock(mutex_);
        action_ = std::move(action);
        actionRan_ = false;
        actionSetAt_.reset();
        if (action_) {
            actionSetAt_ = std::chrono::steady_clock::now();
        }
        if (cancelled_ && action_) {
            actionRan_ = true;
            action_();
        }
    }
    // Runs after the lock is released, so `onWait_` may call back into this object; only a
    // non-empty action triggers it.
    if (waits && onWait_) {
        onWait_();
    }
}

bool RequestCancellation::clearAction() {
    std::lock_guard lock(mutex_);
    action_ = nullptr;
    actionSetAt_.reset();
    // Resets the flag so the next registration reports only its own run.
    return std::exchange(actionRan_, false);
}

std::optional<std::chrono::steady_clock::time_point> RequestCancellation::waitingSince() const {
    std::lock_guard lock(mutex_);
    return actionSetAt_;
}

} // namespace corvane
