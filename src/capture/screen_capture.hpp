#pragma once

#include "capture/rgb_image.hpp"
#include "capture/window_renderer.hpp"
#include "capture/window_snapshot.hpp"
#include "capture_protocol/virtual_screen.hpp"

#include <vector>

namespace corvane {

/// Renders the part of the virtual screen inside `rect`: the window's area where it meets the rectangle,
/// a plain background elsewhere. Fails with `CaptureError` unless the rectangle lies within one slot's
/// area and exactly one window is in that slot and meets the rectangle.
RgbImage renderScreen(const ScreenRect& rect, const std::vector<WindowSnapshot>& windows,
                      WindowRenderer& renderer);

} // namespace corvane
