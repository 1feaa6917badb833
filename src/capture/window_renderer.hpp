#pragma once

#include "capture/cell_grid.hpp"
#include "capture/font_face.hpp"
#include "capture/rgb_image.hpp"
#include "capture/window_snapshot.hpp"
#include "capture_protocol/virtual_screen.hpp"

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
    /// The picture's rows that one thread draws, from `top` up to `bottom`: whatever a drawing would
    /// change outside them is left to the threads that draw those rows.
    struct Rows {
        int top = 0;
        int bottom = 0;

        bool meet(int from, int to) const { return from < bottom && top < to; }
    };
    /// A visible pane read into its cells, as far as the picture shows them.
    struct PaneCells {
        const PaneSnapshot* pane = nullptr;
        CellGrid grid;
    };
    /// What a thread keeps from one line to the next.
    struct LineScratch {
        std::vector<char> grounded;
        std::vector<CellColors> colors;
        std::vector<char> hiddenColumns; ///< drawText's reading of a glyph's columns
    };

    /// Loads every glyph that the panes show, so that the threads drawing them only read the fonts, and
    /// gives how far their ink reaches above a line's top and below its bottom, in pixels.
    std::pair<int, int> loadGlyphs(const std::vector<PaneCells>& panes);
    /// The face that draws `character` of a cell, or none when neither face has it.
    FontFace* faceFor(const Cell& cell, char32_t character) const;
    /// Draws the pane's lines that meet `reached` (and its cursor), clipped to `rows`.
    void drawPane(RgbImage& image, const PaneCells& cells, Rows rows, Rows reached,
                  LineScratch& scratch) const;
    static CellColors colorsOf(const Cell& cell, bool cursor);
    /// The text and underline of a cell over its ground.
    void drawCellInk(RgbImage& image, const Cell& cell, int x, int y, Rgb foreground, HiddenSpan hidden,
                     Rows rows, LineScratch& scratch) const;
    void drawText(RgbImage& image, const Cell& cell, int x, int y, Rgb color, HiddenSpan hidden, Rows rows,
                  LineScratch& scratch) const;
    void drawBorders(RgbImage& image, const WindowSnapshot& window,
                     const std::vector<const PaneSnapshot*>& panes);

    FontFace* boldFont();

    std::string boldPath_;
    std::unique_ptr<FontFace> regular_;
    std::unique_ptr<FontFace> bold_;
    bool boldLoaded_ = false;
};

} // namespace corvane
