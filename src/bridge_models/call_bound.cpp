/*
 * Builds a call's bound from a start time and a limit, and answers from it how much time is left
 * and whether the caller has given up; also names each reason a call can end without acting.
 */
#include "bridge_models/call_bound.hpp"

#include <utility>

namespace corvane {

CallBound::CallBound(Clock::time_point end, std::chrono::milliseconds limit,
                     std::shared_ptr<const CancellationCheck> cancelled)
    : end_(end), limit_(limit), cancelled_(std::move(cancelled)) {}

CallBound CallBound::startingNow(std::chrono::milliseconds limit, CancellationCheck cancelled) {
    // The check goes into a shared pointer, so every copy of the bound handed to the call's steps
    // asks the same function; with no check the pointer stays null.
    return CallBound(Clock::now() + limit, limit,
                     cancelled ? std::make_shared<const CancellationCheck>(std::move(cancelled)) : nullptr);
}

std::chrono::milliseconds CallBound::left() const {
    // Rounded up so that time not yet spent never reads as zero: 0.3 ms left gives 1 ms; past the
    // end, the negative difference is clamped to zero.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds::zero();
}

bool CallBound::isCancelled() const {
    // A bound made without a check is never cancelled.
    return cancelled_ && (*cancelled_)();
}

const char* CallEndedError::what() const noexcept {
    switch (reason) {
    case Reason::cancelled:
        return "the call was cancelled before it acted";
    case Reason::pastLimit:
        return "the call's time limit passed before it acted";
    case Reason::quitting:
        return "the application is quitting; the call did not act";
    }
    // Reached only for a value outside the three reasons.
    return "the call ended";
}

} // namespace corvane
