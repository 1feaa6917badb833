/*
 * Draws pane separators into a window's image. It first marks the cells each pane covers, clipped
 * to the window and the image. Every uncovered cell that touches a pane, diagonals included, then
 * counts as a border. Each border cell is drawn as one-pixel lines through its centre toward its
 * neighbouring border cells. A border cell touching the active pane takes the active colour; all
 * others take the plain border colour.
 */
#include "capture/pane_borders.hpp"

#include "capture/color_palette.hpp"
#include "capture_protocol/virtual_screen.hpp"

#include <algorithm>
#include <cstddef>

namespace corvane {

namespace {

using virtual_screen::cellHeight;
using virtual_screen::cellWidth;

/// A pane's place clipped to its window, in cells.
struct CellRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// For example, in an 80-column window a pane with left 70 and width 20 becomes left 70, width 10.
// A negative left clamps to 0 without narrowing the width.
CellRect placeInWindow(const PaneSnapshot& pane, const WindowSnapshot& window) {
    CellRect rect;
    rect.left = std::clamp(pane.left, 0, window.columns);
    rect.top = std::clamp(pane.top, 0, window.rows);
    rect.width = std::clamp(pane.width, 0, window.columns - rect.left);
    rect.height = std::clamp(pane.height, 0, window.rows - rect.top);
    return rect;
}

} // namespace

void drawPaneBorders(RgbImage& image, const WindowSnapshot& window,
                     const std::vector<const PaneSnapshot*>& panes) {
    // Cells are counted from the image size, and a partial cell at the right or bottom edge is
    // ignored.
    const int columns = image.width() / cellWidth;
    const int rows = image.height() / cellHeight;
    // 0: no pane, 1: a pane, 2: the active pane
    std::vector<unsigned char> owner(static_cast<std::size_t>(columns) * rows, 0);
    const auto at = [&](int column, int row) -> unsigned char& {
        return owner[static_cast<std::size_t>(row) * columns + column];
    };
    for (const PaneSnapshot* pane : panes) {
        const CellRect rect = placeInWindow(*pane, window);
        for (int row = rect.top; row < rect.top + rect.height && row < rows; ++row) {
            for (int column = rect.left; column < rect.left + rect.width && column < columns; ++column) {
                // Where panes overlap, the later one in the list sets the mark.
                at(column, row) = pane->active ? 2 : 1;
            }
        }
    }
    // A border cell is a cell outside every pane that touches one; tmux lays panes out with exactly one
    // such cell between neighbours.
    std::vector<unsigned char> border(owner.size(), 0);
    // Cells outside the image count as non-border, so lines never run toward them.
    const auto isBorder = [&](int column, int row) {
        return column >= 0 && row >= 0 && column < columns && row < rows &&
               border[static_cast<std::size_t>(row) * columns + column] != 0;
    };
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (at(column, row) != 0) {
                continue;
            }
            unsigned char touched = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int c = column + dx;
                    const int r = row + dy;
                    if (c >= 0 && r >= 0 && c < columns && r < rows) {
                        // Taking the maximum lets the active pane's mark win, so a separator
                        // between the active pane and another takes the active colour.
                        touched = std::max(touched, at(c, r));
                    }
                }
            }
            border[static_cast<std::size_t>(row) * columns + column] = touched;
        }
    }
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const unsigned char touched = border[static_cast<std::size_t>(row) * columns + column];
            if (touched == 0) {
                continue;
            }
            const Rgb color = touched == 2 ? palette::activePaneBorder : palette::paneBorder;
            const int x = column * cellWidth;
            const int y = row * cellHeight;
            const int centerX = x + cellWidth / 2;
            const int centerY = y + cellHeight / 2;
            const bool left = isBorder(column - 1, row);
            const bool right = isBorder(column + 1, row);
            const bool up = isBorder(column, row - 1);
            const bool down = isBorder(column, row + 1);
            // With no horizontal neighbour, including an isolated cell, the line is a full-height
            // vertical line. With no vertical neighbour it is a full-width horizontal line.
            // Otherwise half-lines run from the centre toward each neighbour; with a cell 8 pixels
            // wide, the left half covers pixels 0 to 4 and the right half 4 to 7, so both share
            // the centre pixel.
            if (!left && !right) {
                image.fillRect(centerX, y, 1, cellHeight, color);
            } else if (!up && !down) {
                image.fillRect(x, centerY, cellWidth, 1, color);
            } else {
                if (left) {
                    image.fillRect(x, centerY, centerX - x + 1, 1, color);
                }
                if (right) {
                    image.fillRect(centerX, centerY, x + cellWidth - centerX, 1, color);
                }
                if (up) {
                    image.fillRect(centerX, y, 1, centerY - y + 1, color);
                }
                if (down) {
                    image.fillRect(centerX, centerY, 1, y + cellHeight - centerY, color);
                }
            }
        }
    }
}

} // namespace corvane
