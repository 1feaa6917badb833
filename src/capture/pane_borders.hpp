#pragma once

#include "capture/rgb_image.hpp"
#include "capture/window_snapshot.hpp"

#include <vector>

namespace corvane {

/// Draws the borders between the window's visible `panes` as tmux shows them: a line through each cell
/// outside every pane that touches one, joined to its neighbours, in the active pane's colour where it
/// touches the active pane.
void drawPaneBorders(RgbImage& image, const WindowSnapshot& window,
                     const std::vector<const PaneSnapshot*>& panes);

} // namespace corvane
