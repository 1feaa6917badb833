#pragma once

#include "capture_protocol/capture_exchange.hpp"
#include "capture_protocol/screen_reading.hpp"
#include "terminal_automation/script_value.hpp"

#include <cstdint>
#include <optional>

namespace corvane {

/// The capture program's request for the tab in window `windowId` whose bounds the script's
/// "captureBounds" gave in `reply` (left, top, right, bottom; then whether the screen it read with the
/// bounds still shows the window in its place; under "tab", the tab's identity; and under "screen", that
/// screen: the reading's marker and its output), all but the picture's path. Throws PlatformError
/// "Corvane.ScreenCapture", -1728 when the reply holds fewer than four bounds.
capture_exchange::Request captureRequest(const ScriptValue& reply, std::int64_t windowId);

} // namespace corvane
