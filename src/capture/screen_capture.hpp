#pragma once

#include "capture/rgb_image.hpp"
#include "capture/screen_rect.hpp"
#include "capture/window_renderer.hpp"
#include "capture/window_snapshot.hpp"

#include <vector>

namespace corvane {

/// Renders the part of the virtual screen inside `rect`: each window's area where it meets the
/// rectangle, a plain background elsewhere. Fails with `CaptureError` when no window meets it.
RgbImage renderScreen(const ScreenRect& rect, const std::vector<WindowSnapshot>& windows,
                      WindowRenderer& renderer);

} // namespace corvane
