#pragma once

#include "capture/font_face.hpp"
#include "capture/pane_painter.hpp"
#include "capture/rgb_image.hpp"
#include "capture/window_snapshot.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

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

    /// How many glyphs the fonts keep for later pictures.
    std::size_t keptGlyphs() const;

private:
    /// Loads every glyph that the panes show, so that the threads drawing them only read the fonts, and
    /// gives how far their ink reaches above a line's top and below its bottom, in pixels.
    std::pair<int, int> loadGlyphs(const std::vector<PaneCells>& panes);
    DrawingFaces faces() const { return {regular_.get(), bold_.get()}; }
    FontFace* boldFont();

    std::string boldPath_;
    std::unique_ptr<FontFace> regular_;
    std::unique_ptr<FontFace> bold_;
    bool boldLoaded_ = false;
};

} // namespace corvane
