#pragma once

#include "capture/cell_grid.hpp"
#include "capture/font_face.hpp"
#include "capture/rgb_image.hpp"
#include "capture/window_snapshot.hpp"

#include <string>

namespace corvane {

/// The font files the renderer draws with.
struct FontFiles {
    std::string regular = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";
};

/// Draws a terminal window's current tab as tmux shows it: every pane at its place, the borders between
/// them and the cursor of the active pane, one cell of the virtual screen's size per character.
class WindowRenderer {
public:
    /// Fails with `CaptureError` when the regular font cannot be loaded; a missing bold font falls back
    /// to the regular one.
    explicit WindowRenderer(const FontFiles& fonts = {});
    ~WindowRenderer();

    RgbImage render(const WindowSnapshot& window);

private:
    void drawPane(RgbImage& image, const PaneSnapshot& pane, bool showCursor);
    void drawCell(RgbImage& image, const Cell& cell, int x, int y, bool cursor);
    void drawText(RgbImage& image, const Cell& cell, int x, int y, Rgb color);
    void drawBorders(RgbImage& image, const WindowSnapshot& window,
                     const std::vector<const PaneSnapshot*>& panes);

    FontFace* boldFont();

    std::string boldPath_;
    std::unique_ptr<FontFace> regular_;
    std::unique_ptr<FontFace> bold_;
    bool boldLoaded_ = false;
};

} // namespace corvane
