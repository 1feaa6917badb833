#pragma once

#include "capture_protocol/capture_exchange.hpp"
#include "capture_protocol/screen_reading.hpp"
#include "terminal_automation/script_value.hpp"

#include <cstdint>
#include <optional>

namespace corvane {

/// The capture program's request for the tab in window `windowId` whose bounds the script's
/// "captureBounds" gave in `reply` (left, top, right, bottom; then whether the screen that the tab's
/// lookup read still shows the window in its place; and, under "tab", the tab's identity), all but the
/// picture's path. `lookupScreen` is the screen that the tab's lookup read for this capture, if any.
/// Throws PlatformError "Corvane.ScreenCapture", -1728 when the reply holds fewer than four bounds.
capture_exchange::Request captureRequest(const ScriptValue& reply, std::int64_t windowId,
                                         std::optional<screen_reading::ScreenReading> lookupScreen);

} // namespace corvane
