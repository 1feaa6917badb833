#pragma once

#include "bridge_models/date.hpp"

#include <functional>

namespace corvane {

/// Where the bridge reads the time of the dates it stamps on sessions, records, payloads and the status.
/// The registry, the recorder, the coordinator (which hands its clock to every service it builds) and
/// the socket server each take one when they are built: the application hands them all one clock,
/// `currentDate` unless its context gives another, and tests a clock they set by hand, so that every
/// such date a test sees is one it chose. Times that are no such date read the system clock where
/// they are needed: the name an unreadable store document is set aside under, the terminal script's
/// timing, the placeholder status shown before the first poll, the history page's "today", the
/// interval between update checks.
using Clock = std::function<Date()>;

} // namespace corvane
