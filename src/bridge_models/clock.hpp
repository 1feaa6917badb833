#pragma once

#include "bridge_models/date.hpp"

#include <functional>

namespace corvane {

/// Where a component reads the current time. Every component that makes a date takes one when it is
/// built: the application hands them all the system clock, `currentDate`, and tests a clock they set by
/// hand, so that every date a test sees is one it chose.
using Clock = std::function<Date()>;

} // namespace corvane
