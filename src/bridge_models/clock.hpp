#pragma once

#include "bridge_models/date.hpp"

#include <functional>

namespace corvane {

/// Where the bridge reads the time of the dates it stamps on sessions, records, payloads and the status,
/// and on the name an unreadable store document is moved aside under. The registry, the recorder, the
/// coordinator (which hands its clock to every service it builds), the stores, the socket server and the
/// terminal script's executor (for the window order the script stamps) each require one when they are
/// built: the application hands them all one clock, `currentDate`, and tests a clock they set by hand, so
/// that every such date a test sees is one it chose. Times that are no such date read the system clock
/// where they are needed: the placeholder status shown before the first poll, the history page's
/// "today", the interval between update checks.
/// It is for dates alone: deadlines and intervals are measured on std::chrono::steady_clock, or on
/// ContinuousTime where time asleep must count.
using Clock = std::function<Date()>;

} // namespace corvane
