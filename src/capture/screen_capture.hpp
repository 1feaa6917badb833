#pragma once

#include "capture/rgb_image.hpp"
#include "capture/window_renderer.hpp"
#include "capture/window_snapshot.hpp"
#include "capture_protocol/virtual_screen.hpp"

#include <vector>

namespace corvane {

/// Renders the part of the virtual screen inside `rect`, which lies within one slot's area: the window's
/// area where it meets the rectangle, a plain background elsewhere. No window reaches out of its own slot's
/// area, so only windows of that slot can meet the rectangle. Fails with `CaptureError` unless exactly
/// one of `windows` meets it.
RgbImage renderScreen(const ScreenRect& rect, const std::vector<WindowSnapshot>& windows,
                      WindowRenderer& renderer);

} // namespace corvane
