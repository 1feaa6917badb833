#pragma once

#include "bridge_models/clock.hpp"
#include "bridge_models/date.hpp"

#include <mutex>

namespace corvane {

/// A clock a test sets by hand. The components under test take `clock()`; every date they make is then
/// one the test chose, and `readings()` tells how often they asked.
class FakeClock {
public:
    explicit FakeClock(Date start) : now_(start) {}
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    /// A clock that reads this one; this object must outlive every component that holds it.
    Clock clock() {
        return [this] {
            const std::lock_guard lock(mutex_);
            ++readings_;
            return now_;
        };
    }

    void set(Date date) {
        const std::lock_guard lock(mutex_);
        now_ = date;
    }

    template <class Duration> void advance(Duration by) {
        const std::lock_guard lock(mutex_);
        now_ += by;
    }

    Date now() const {
        const std::lock_guard lock(mutex_);
        return now_;
    }

    /// How many times a component has read the clock.
    int readings() const {
        const std::lock_guard lock(mutex_);
        return readings_;
    }

private:
    mutable std::mutex mutex_;
    Date now_;
    int readings_ = 0;
};

} // namespace corvane
