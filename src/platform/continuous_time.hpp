#pragma once

#include <chrono>

namespace corvane {

/// A monotonic clock that keeps counting while the machine is suspended (CLOCK_BOOTTIME), so that
/// time spent asleep counts toward a deadline or a poll interval. Falls back to the steady clock
/// where the system has no such clock.
struct ContinuousTime {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousTime>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;

    /// Blocks the calling thread until the clock has reached `deadline`; a signal does not end the
    /// sleep early.
    static void sleepUntil(time_point deadline);
};

} // namespace corvane
