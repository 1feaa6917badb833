#pragma once

#include <QApplication>
#include <chrono>
#include <functional>

namespace corvane::testing {

/// The one QApplication of a test program, on Qt's offscreen platform unless another is asked for.
QApplication& testApplication();

/// Runs the event loop until the condition holds; false when it still fails after the (generous)
/// time limit, which only a hung test reaches.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(120));

} // namespace corvane::testing
