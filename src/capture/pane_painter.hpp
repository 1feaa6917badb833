#pragma once

#include "capture/cell_grid.hpp"
#include "capture/font_face.hpp"
#include "capture/rgb_image.hpp"
#include "capture/window_snapshot.hpp"
#include "capture_protocol/virtual_screen.hpp"

#include <vector>

namespace corvane {

/// The faces a window is drawn with: the regular one, and the bold one where it is loaded.
struct DrawingFaces {
    FontFace* regular = nullptr;
    FontFace* bold = nullptr;

    /// The face that draws `character` of a cell, or none when neither face has it.
    FontFace* faceFor(const Cell& cell, char32_t character) const;
};

/// The picture's rows that one thread draws, from `top` up to `bottom`: whatever a drawing would change
/// outside them is left to the threads that draw those rows.
struct PictureRows {
    int top = 0;
    int bottom = 0;

    bool meet(int from, int to) const { return from < bottom && top < to; }
};

/// A visible pane read into its cells, as far as the picture shows them.
struct PaneCells {
    const PaneSnapshot* pane = nullptr;
    CellGrid grid;
};

/// Draws panes' cells into a picture: each line's ground, then its text and underlines, then the active
/// pane's cursor, clipped to the rows of one thread. It draws with glyphs the faces have loaded before,
/// and keeps what it needs from one line to the next: one painter to a thread.
class PanePainter {
public:
    explicit PanePainter(DrawingFaces faces) : faces_(faces) {}

    /// Draws the pane's lines that meet `reached` (and its cursor), clipped to `rows`.
    void drawPane(RgbImage& image, const PaneCells& cells, PictureRows rows, PictureRows reached);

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

    static CellColors colorsOf(const Cell& cell, bool cursor);
    /// The text and underline of a cell over its ground.
    void drawCellInk(RgbImage& image, const Cell& cell, int x, int y, Rgb foreground, HiddenSpan hidden,
                     PictureRows rows);
    void drawText(RgbImage& image, const Cell& cell, int x, int y, Rgb color, HiddenSpan hidden,
                  PictureRows rows);

    DrawingFaces faces_;
    std::vector<char> grounded_;
    std::vector<CellColors> colors_;
    std::vector<char> hiddenColumns_; ///< drawText's reading of a glyph's columns
};

} // namespace corvane
