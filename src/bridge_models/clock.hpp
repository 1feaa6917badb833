#pragma once

#include "bridge_models/date.hpp"

#include <functional>

namespace corvane {

/// Where a component reads the current time. Every component that makes a date takes one when it is
/// built: the application hands them all the system clock, `currentDate`, and tests a clock they set by
/// hand, so that every date a test sees is one it chose. It is for dates alone: deadlines and intervals
/// are measured on std::chrono::steady_clock, or on ContinuousTime where time asleep must count.
using Clock = std::function<Date()>;

} // namespace corvane
