#pragma once

#include "capture/cell_grid.hpp"
#include "capture/font_face.hpp"
#include "capture/rgb_image.hpp"
#include "capture/window_snapshot.hpp"
#include "platform/virtual_screen.hpp"

#include <memory>
#include <string>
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
    struct CellColors {
        Rgb foreground;
        Rgb background;
    };
    /// Where a cell's ink is not drawn within its own line: the later cells of the line whose ground is
    /// drawn (`grounded`, one flag per cell of the pane from `paneLeft` on) from cell `firstCell` on.
    struct HiddenSpan {
        int paneLeft = 0;
        int firstCell = 0;
        const std::vector<char>* grounded = nullptr;

        bool covers(int x) const {
            if (grounded == nullptr || x < paneLeft)
                return false;
            const int cell = (x - paneLeft) / virtual_screen::cellWidth;
            return cell >= firstCell && cell < static_cast<int>(grounded->size()) && (*grounded)[cell] != 0;
        }
    };

    void drawPane(RgbImage& image, const PaneSnapshot& pane, bool showCursor);
    static CellColors colorsOf(const Cell& cell, bool cursor);
    /// The text and underline of a cell over its ground.
    void drawCellInk(RgbImage& image, const Cell& cell, int x, int y, Rgb foreground, HiddenSpan hidden);
    void drawText(RgbImage& image, const Cell& cell, int x, int y, Rgb color, HiddenSpan hidden);
    void drawBorders(RgbImage& image, const WindowSnapshot& window,
                     const std::vector<const PaneSnapshot*>& panes);

    FontFace* boldFont();

    std::string boldPath_;
    std::unique_ptr<FontFace> regular_;
    std::unique_ptr<FontFace> bold_;
    bool boldLoaded_ = false;
    std::vector<char> hiddenColumns_; ///< drawText's reading of a glyph's columns, kept for the next glyph
};

} // namespace corvane
