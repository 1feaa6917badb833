/*
 * Reads and sleeps on a clock that keeps counting through suspend. now() reads CLOCK_BOOTTIME when
 * the system defines it and the read succeeds, else the steady clock. sleepUntil() sleeps on the
 * boot clock to an absolute deadline, and otherwise falls back to sleeping in steps.
 */
#include "platform/continuous_time.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

namespace corvane {

ContinuousTime::time_point ContinuousTime::now() noexcept {
#ifdef CLOCK_BOOTTIME
    timespec reading{};
    if (::clock_gettime(CLOCK_BOOTTIME, &reading) == 0) {
        return time_point(std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec));
    }
#endif
    return time_point(
        std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch()));
}

void ContinuousTime::sleepUntil(time_point deadline) {
#ifdef CLOCK_BOOTTIME
    const auto sinceBoot = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceBoot);
    timespec until{};
    until.tv_sec = static_cast<time_t>(seconds.count());
    // The remainder below a whole second becomes the nanoseconds: 5.25 s since boot gives tv_sec 5
    // and tv_nsec 250000000.
    until.tv_nsec = static_cast<long>((sinceBoot - seconds).count());
    int result = 0;
    // TIMER_ABSTIME makes the deadline absolute, so restarting after EINTR never pushes it later.
    while ((result = ::clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &until, nullptr)) == EINTR) {
    }
    if (result == 0) {
        return;
    }
#endif
    // No sleep on the boot clock here: wait in short steps on whatever reading now() has.
    while (now() < deadline) {
        // Steps of at most 100 ms.
        std::this_thread::sleep_for(std::min<duration>(deadline - now(), std::chrono::milliseconds(100)));
    }
}

} // namespace corvane
