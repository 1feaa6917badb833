/*
 * Draws one pane's cells into an RGB picture, line by line. Each line's backgrounds are filled
 * first, one rectangle per run of one colour; then each cell's glyphs and underline are blended
 * over them; then the active pane's cursor cell is drawn again with its colours swapped. Every
 * fill and glyph is clipped to the caller's PictureRows. The painter reuses its grounded_, colors_
 * and hiddenColumns_ buffers from one line to the next, so each thread needs its own painter.
 */
#include "capture/pane_painter.hpp"

#include "capture/color_palette.hpp"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

using virtual_screen::cellHeight;
using virtual_screen::cellWidth;

// Averages each channel and rounds halves up: 10 and 21 give (10 + 21 + 1) / 2 = 16. The sum is
// taken in int, so 255 + 255 + 1 does not wrap.
Rgb halfway(Rgb from, Rgb to) {
    const auto mix = [](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>((a + b + 1) / 2);
    };
    return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)};
}

/// Fills the rectangle where it lies within the picture's rows from `rows.top` up to `rows.bottom`.
void fillRows(RgbImage& image, PictureRows rows, int x, int y, int width, int height, Rgb color) {
    // Clips vertically only; x and width reach fillRect unchanged. For example, y = 32, height 16
    // and rows 40 to 100 give top 40 and bottom 48, so 8 rows are filled.
    const int top = std::max(y, rows.top);
    const int bottom = std::min(y + height, rows.bottom);
    if (top < bottom) {
        image.fillRect(x, top, width, bottom - top, color);
    }
}

// Outlines a one-pixel box inset from the cell, standing in for a character no face has. The
// horizontal edges run from x + 1 to right inclusive, and the vertical edges from top to bottom
// inclusive.
void drawBox(RgbImage& image, PictureRows rows, int x, int y, int width, Rgb color) {
    const int right = x + width - 2;
    const int top = y + 2;
    const int bottom = y + cellHeight - 3;
    fillRows(image, rows, x + 1, top, right - x, 1, color);
    fillRows(image, rows, x + 1, bottom, right - x, 1, color);
    fillRows(image, rows, x + 1, top, 1, bottom - top + 1, color);
    fillRows(image, rows, right, top, 1, bottom - top + 1, color);
}

} // namespace

// A bold cell uses the bold face only when that face is loaded and has the glyph; otherwise the
// regular face is used. The regular face is dereferenced unchecked, so it must be set.
FontFace* DrawingFaces::faceFor(const Cell& cell, char32_t character) const {
    if (cell.style.bold && bold != nullptr && bold->hasGlyph(character)) {
        return bold;
    }
    if (regular->hasGlyph(character)) {
        return regular;
    }
    return nullptr;
}

void PanePainter::drawPane(RgbImage& image, const PaneCells& cells, PictureRows rows, PictureRows reached) {
    const PaneSnapshot& pane = *cells.pane;
    const CellGrid& grid = cells.grid;
    const int width = grid.columns();
    const int height = grid.rows();
    const int paneLeft = pane.left * cellWidth;
    // Which cells of the line get their ground drawn: all but a wide character's second half, which its
    // first half covers, or which is left as it is when the first half was overwritten.
    std::vector<char>& grounded = grounded_;
    std::vector<CellColors>& colors = colors_;
    grounded.assign(static_cast<std::size_t>(width), 0);
    colors.resize(static_cast<std::size_t>(width));
    for (int row = 0; row < height; ++row) {
        const int y = (pane.top + row) * cellHeight;
        // `reached` picks which lines are drawn at all, while `rows` only clips. A line partly
        // outside `rows` is still drawn, so its glyphs that overhang into this thread's rows still
        // appear.
        if (!reached.meet(y, y + cellHeight)) {
            continue;
        }
        std::fill(grounded.begin(), grounded.end(), 0);
        for (int column = 0; column < width; ++column) {
            // Colours are worked out once per cell, and both the ground pass and the text pass
            // read them.
            colors[static_cast<std::size_t>(column)] = colorsOf(grid.at(column, row), false);
        }
        // The ground of the whole line first, one fill per run of cells of one colour.
        for (int column = 0; column < width;) {
            const Cell& first = grid.at(column, row);
            // A second half is never the start of a run. Its first half's width covers it; a stray
            // second half, whose first half was overwritten, gets no ground.
            if (first.continuation) {
                ++column;
                continue;
            }
            const Rgb ground = colors[static_cast<std::size_t>(column)].background;
            const int start = column;
            // A run grows by each next cell's width, so wide characters are stepped over whole.
            // For example, blue A (width 1), blue B (width 2), B's second half, red C: the run
            // goes 0, then 1, then 3, and stops at C, giving one fill three cells wide.
            int end = column + first.width;
            while (end < width) {
                const Cell& next = grid.at(end, row);
                if (next.continuation || colors[static_cast<std::size_t>(end)].background != ground) {
                    break;
                }
                end += next.width;
            }
            // The flags are clamped to the grid's width, because a wide character in the last
            // column pushes `end` past it.
            std::fill(grounded.begin() + start, grounded.begin() + std::min(end, width), 1);
            fillRows(image, rows, paneLeft + start * cellWidth, y, (end - start) * cellWidth, cellHeight,
                     ground);
            column = end;
        }
        // Then the text. Ink reaching into the ground of the line's later cells would have been covered by
        // it: it is left out.
        for (int column = 0; column < width; ++column) {
            const Cell& cell = grid.at(column, row);
            if (!cell.continuation) {
                // Hiding starts at the first cell after this one. Ink over the cell's own area, or
                // reaching back into earlier cells whose ground is already down, stays; ink
                // reaching into later grounded cells is dropped.
                drawCellInk(image, cell, paneLeft + column * cellWidth, y,
                            colors[static_cast<std::size_t>(column)].foreground,
                            {paneLeft, column + cell.width, &grounded}, rows);
            }
        }
    }
    if (pane.active && pane.cursorVisible && pane.cursorX >= 0 && pane.cursorX < width && pane.cursorY >= 0 &&
        pane.cursorY < height) {
        int column = pane.cursorX;
        // On a wide character's second half, the cursor moves back to the first half so that the
        // whole character is highlighted.
        if (grid.at(column, pane.cursorY).continuation && column > 0) {
            --column;
        }
        const Cell& cell = grid.at(column, pane.cursorY);
        const CellColors cursorColors = colorsOf(cell, true);
        const int x = (pane.left + column) * cellWidth;
        const int y = (pane.top + pane.cursorY) * cellHeight;
        fillRows(image, rows, x, y, cell.width * cellWidth, cellHeight, cursorColors.background);
        // An empty HiddenSpan: nothing of the cursor cell's ink is cut.
        drawCellInk(image, cell, x, y, cursorColors.foreground, {}, rows);
    }
}

PanePainter::CellColors PanePainter::colorsOf(const Cell& cell, bool cursor) {
    Rgb foreground = palette::resolve(cell.style.foreground, palette::defaultForeground);
    Rgb background = palette::resolve(cell.style.background, palette::defaultBackground);
    // Acts as an exclusive or. A reverse-video cell under the cursor keeps its normal colours, and
    // a plain cell under the cursor is swapped.
    if (cell.style.reverse != cursor) {
        std::swap(foreground, background);
    }
    // Dimming comes after the swap, so the colour actually drawn as ink is mixed toward the colour
    // actually drawn as ground.
    if (cell.style.dim) {
        foreground = halfway(foreground, background);
    }
    return {foreground, background};
}

void PanePainter::drawCellInk(RgbImage& image, const Cell& cell, int x, int y, Rgb foreground,
                              HiddenSpan hidden, PictureRows rows) {
    // A hidden cell loses its underline too; its ground was drawn in the earlier pass.
    if (cell.style.hidden) {
        return;
    }
    drawText(image, cell, x, y, foreground, hidden, rows);
    if (cell.style.underline) {
        // Two pixels below the regular face's baseline, but kept within the cell's last pixel row.
        // The line spans the cell's full width, two cells for a wide character.
        fillRows(image, rows, x, y + std::min(faces_.regular->baseline() + 2, cellHeight - 1),
                 cell.width * cellWidth, 1, foreground);
    }
}

void PanePainter::drawText(RgbImage& image, const Cell& cell, int x, int y, Rgb color, HiddenSpan hidden,
                           PictureRows rows) {
    for (std::size_t i = 0; i < cell.text.size(); ++i) {
        const char32_t character = cell.text[i];
        if (character == U' ') {
            continue;
        }
        const FontFace* font = faces_.faceFor(cell, character);
        if (font == nullptr) {
            // Only the cell's first character stands in as a box; a missing later character in the
            // same cell draws nothing.
            if (i == 0) {
                drawBox(image, rows, x, y, cell.width * cellWidth, color);
            }
            continue;
        }
        const GlyphBitmap& glyph = font->keptGlyph(character);
        const int originX = x + glyph.offsetX;
        const int originY = y + font->baseline() + glyph.offsetY;
        // The glyph's columns within the picture, and which of them fall on a hidden part of the line.
        const int firstColumn = std::max(0, -originX);
        const int endColumn = std::min(glyph.width, image.width() - originX);
        if (firstColumn >= endColumn) {
            continue;
        }
        // Rows are limited to the glyph, the picture and this thread's rows, so no pixel is
        // written outside them.
        const int firstRow = std::max({0, -originY, rows.top - originY});
        const int endRow = std::min({glyph.height, image.height() - originY, rows.bottom - originY});
        if (firstRow >= endRow) {
            continue;
        }
        std::vector<char>& hiddenColumns = hiddenColumns_;
        hiddenColumns.assign(static_cast<std::size_t>(glyph.width), 0);
        for (int column = firstColumn; column < endColumn; ++column) {
            // Whether each glyph column is hidden is worked out once per glyph and reused for
            // every row.
            hiddenColumns[static_cast<std::size_t>(column)] = hidden.covers(originX + column) ? 1 : 0;
        }
        for (int row = firstRow; row < endRow; ++row) {
            const int pixelY = originY + row;
            // Hiding applies only within the glyph's own line; ink overhanging into the line above
            // or below is always drawn.
            const bool inLine = pixelY >= y && pixelY < y + cellHeight;
            const std::uint8_t* coverage =
                glyph.coverage.data() + static_cast<std::size_t>(row) * glyph.width;
            for (int column = firstColumn; column < endColumn; ++column) {
                if (coverage[column] == 0 ||
                    (inLine && hiddenColumns[static_cast<std::size_t>(column)] != 0)) {
                    continue;
                }
                // The glyph's coverage value is used as the blend weight of the colour over what
                // is already there.
                image.blendInside(originX + column, pixelY, color, coverage[column]);
            }
        }
    }
}

} // namespace corvane
