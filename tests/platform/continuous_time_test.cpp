#include "platform/continuous_time.hpp"

#include <ctime>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds bootClockReading() {
    timespec reading{};
    EXPECT_EQ(::clock_gettime(CLOCK_BOOTTIME, &reading), 0);
    return std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec);
}

// The boot clock is the one that goes on counting through a suspend; the steady clock stops there, so
// a reading taken from it lies behind on any machine that has ever been suspended.
TEST(ContinuousTimeTest, ReadsTheClockThatCountsSuspendedTime) {
    for (int round = 0; round < 100; ++round) {
        const auto before = bootClockReading();
        const auto reading = ContinuousTime::now().time_since_epoch();
        const auto after = bootClockReading();
        ASSERT_LE(before, reading);
        ASSERT_LE(reading, after);
    }
}

TEST(ContinuousTimeTest, SleepUntilReturnsOnlyOnceTheDeadlineHasPassed) {
    const auto start = ContinuousTime::now();
    ContinuousTime::sleepUntil(start + 30ms);
    EXPECT_GE(bootClockReading(), start.time_since_epoch() + 30ms);
}

TEST(ContinuousTimeTest, SleepUntilAPastDeadlineReturnsAtOnce) {
    const auto start = ContinuousTime::now();
    ContinuousTime::sleepUntil(start - 1s);
    EXPECT_LT(ContinuousTime::now() - start, 1s);
}

} // namespace
} // namespace corvane
