#include "capture/window_renderer.hpp"

#include "capture/capture_log.hpp"
#include "capture/escape_sequence_parser.hpp"
#include "capture_protocol/virtual_screen.hpp"
#include "platform/worker_threads.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {

namespace {

using virtual_screen::cellHeight;
using virtual_screen::cellWidth;

std::unique_ptr<FontFace> loadOptionalFont(const std::string& path) {
    try {
        return std::make_unique<FontFace>(path, cellWidth, cellHeight);
    } catch (const std::exception& error) {
        logCaptureInfo("drawing without the font " + path + ": " + error.what());
        return nullptr;
    }
}

/// A pane's place clipped to its window, in cells.
struct CellRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

CellRect placeInWindow(const PaneSnapshot& pane, const WindowSnapshot& window) {
    CellRect rect;
    rect.left = std::clamp(pane.left, 0, window.columns);
    rect.top = std::clamp(pane.top, 0, window.rows);
    rect.width = std::clamp(pane.width, 0, window.columns - rect.left);
    rect.height = std::clamp(pane.height, 0, window.rows - rect.top);
    return rect;
}

Rgb halfway(Rgb from, Rgb to) {
    const auto mix = [](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>((a + b + 1) / 2);
    };
    return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)};
}

/// Fills the rectangle where it lies within the picture's rows from `rows.top` up to `rows.bottom`.
template <typename Rows>
void fillRows(RgbImage& image, Rows rows, int x, int y, int width, int height, Rgb color) {
    const int top = std::max(y, rows.top);
    const int bottom = std::min(y + height, rows.bottom);
    if (top < bottom) {
        image.fillRect(x, top, width, bottom - top, color);
    }
}

template <typename Rows> void drawBox(RgbImage& image, Rows rows, int x, int y, int width, Rgb color) {
    const int right = x + width - 2;
    const int top = y + 2;
    const int bottom = y + cellHeight - 3;
    fillRows(image, rows, x + 1, top, right - x, 1, color);
    fillRows(image, rows, x + 1, bottom, right - x, 1, color);
    fillRows(image, rows, x + 1, top, 1, bottom - top + 1, color);
    fillRows(image, rows, right, top, 1, bottom - top + 1, color);
}

} // namespace

WindowRenderer::WindowRenderer(const FontFiles& fonts)
    : boldPath_(fonts.bold), regular_(std::make_unique<FontFace>(fonts.regular, cellWidth, cellHeight)) {}

WindowRenderer::~WindowRenderer() = default;

std::size_t WindowRenderer::keptGlyphs() const {
    return regular_->keptGlyphs() + (bold_ ? bold_->keptGlyphs() : 0);
}

FontFace* WindowRenderer::boldFont() {
    // Loaded on first use: most captures have no bold text.
    if (!boldLoaded_) {
        bold_ = loadOptionalFont(boldPath_);
        boldLoaded_ = true;
    }
    return bold_.get();
}

RgbImage WindowRenderer::render(const WindowSnapshot& window) {
    const int columns = std::max(window.columns, 0);
    const int lines = std::max(window.rows, 0);
    std::vector<const PaneSnapshot*> visible;
    for (const PaneSnapshot& pane : window.panes) {
        if (!window.zoomed || pane.active) {
            visible.push_back(&pane);
        }
    }
    // Each pane's cells, as far as the picture shows them.
    std::vector<PaneCells> panes;
    for (const PaneSnapshot* pane : visible) {
        const int width = std::clamp(pane->width, 0, columns - std::max(pane->left, 0));
        const int height = std::clamp(pane->height, 0, lines - std::max(pane->top, 0));
        if (pane->left < 0 || pane->top < 0 || width <= 0 || height <= 0) {
            continue;
        }
        PaneCells cells{pane, CellGrid(width, height)};
        EscapeSequenceParser parser(cells.grid);
        parser.feed(pane->text);
        panes.push_back(std::move(cells));
    }
    const auto [above, below] = loadGlyphs(panes);

    // The picture is drawn in bands of lines, one thread to a band. A band's thread takes every drawing
    // of the whole picture in the same order, each clipped to the band's rows: whatever the order of the
    // bands, every pixel ends as drawing the picture whole would leave it.
    RgbImage image = RgbImage::unfilled(columns * cellWidth, lines * cellHeight);
    constexpr int mostBands = 8;
    const int bandLines = std::max(1, (lines + mostBands - 1) / mostBands);
    const int bands = (lines + bandLines - 1) / bandLines;
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(bands));
    WorkerThreads::shared().run(bands, [&](int band) {
        try {
            const Rows rows{band * bandLines * cellHeight,
                            std::min(lines, (band + 1) * bandLines) * cellHeight};
            image.fillRect(0, rows.top, image.width(), rows.bottom - rows.top, palette::defaultBackground);
            // The lines whose ground or ink can reach the band.
            const Rows reached{rows.top - below, rows.bottom + above};
            LineScratch scratch;
            for (const PaneCells& pane : panes) {
                drawPane(image, pane, rows, reached, scratch);
            }
        } catch (...) {
            failures[static_cast<std::size_t>(band)] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    drawBorders(image, window, visible);
    return image;
}

FontFace* WindowRenderer::faceFor(const Cell& cell, char32_t character) const {
    if (cell.style.bold && bold_ && bold_->hasGlyph(character)) {
        return bold_.get();
    }
    if (regular_->hasGlyph(character)) {
        return regular_.get();
    }
    return nullptr;
}

std::pair<int, int> WindowRenderer::loadGlyphs(const std::vector<PaneCells>& panes) {
    int above = 0;
    int below = 0;
    // The characters met so far, for each face: most text repeats a few.
    constexpr char32_t recorded = 0x10000;
    std::vector<char> seenRegular(recorded, 0);
    std::vector<char> seenBold(recorded, 0);
    for (const PaneCells& pane : panes) {
        for (int row = 0; row < pane.grid.rows(); ++row) {
            for (int column = 0; column < pane.grid.columns(); ++column) {
                const Cell& cell = pane.grid.at(column, row);
                for (const char32_t character : cell.text) {
                    if (character == U' ') {
                        continue;
                    }
                    if (cell.style.bold) {
                        boldFont();
                    }
                    FontFace* face = faceFor(cell, character);
                    if (face == nullptr) {
                        continue;
                    }
                    std::vector<char>& seen = face == regular_.get() ? seenRegular : seenBold;
                    if (character < recorded && seen[character] != 0) {
                        continue;
                    }
                    if (character < recorded) {
                        seen[character] = 1;
                    }
                    const GlyphBitmap& glyph = face->glyph(character);
                    if (glyph.height <= 0) {
                        continue;
                    }
                    const int top = face->baseline() + glyph.offsetY; // from the line's top
                    above = std::max(above, -top);
                    below = std::max(below, top + glyph.height - cellHeight);
                }
            }
        }
    }
    return {above, below};
}

void WindowRenderer::drawPane(RgbImage& image, const PaneCells& cells, Rows rows, Rows reached,
                              LineScratch& scratch) const {
    const PaneSnapshot& pane = *cells.pane;
    const CellGrid& grid = cells.grid;
    const int width = grid.columns();
    const int height = grid.rows();
    const int paneLeft = pane.left * cellWidth;
    // Which cells of the line get their ground drawn: all but a wide character's second half, which its
    // first half covers, or which is left as it is when the first half was overwritten.
    std::vector<char>& grounded = scratch.grounded;
    std::vector<CellColors>& colors = scratch.colors;
    grounded.assign(static_cast<std::size_t>(width), 0);
    colors.resize(static_cast<std::size_t>(width));
    for (int row = 0; row < height; ++row) {
        const int y = (pane.top + row) * cellHeight;
        if (!reached.meet(y, y + cellHeight)) {
            continue;
        }
        std::fill(grounded.begin(), grounded.end(), 0);
        for (int column = 0; column < width; ++column) {
            colors[static_cast<std::size_t>(column)] = colorsOf(grid.at(column, row), false);
        }
        // The ground of the whole line first, one fill per run of cells of one colour.
        for (int column = 0; column < width;) {
            const Cell& first = grid.at(column, row);
            if (first.continuation) {
                ++column;
                continue;
            }
            const Rgb ground = colors[static_cast<std::size_t>(column)].background;
            const int start = column;
            int end = column + first.width;
            while (end < width) {
                const Cell& next = grid.at(end, row);
                if (next.continuation || colors[static_cast<std::size_t>(end)].background != ground) {
                    break;
                }
                end += next.width;
            }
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
                drawCellInk(image, cell, paneLeft + column * cellWidth, y,
                            colors[static_cast<std::size_t>(column)].foreground,
                            {paneLeft, column + cell.width, &grounded}, rows, scratch);
            }
        }
    }
    if (pane.active && pane.cursorVisible && pane.cursorX >= 0 && pane.cursorX < width && pane.cursorY >= 0 &&
        pane.cursorY < height) {
        int column = pane.cursorX;
        if (grid.at(column, pane.cursorY).continuation && column > 0) {
            --column;
        }
        const Cell& cell = grid.at(column, pane.cursorY);
        const CellColors cursorColors = colorsOf(cell, true);
        const int x = (pane.left + column) * cellWidth;
        const int y = (pane.top + pane.cursorY) * cellHeight;
        fillRows(image, rows, x, y, cell.width * cellWidth, cellHeight, cursorColors.background);
        drawCellInk(image, cell, x, y, cursorColors.foreground, {}, rows, scratch);
    }
}

WindowRenderer::CellColors WindowRenderer::colorsOf(const Cell& cell, bool cursor) {
    Rgb foreground = palette::resolve(cell.style.foreground, palette::defaultForeground);
    Rgb background = palette::resolve(cell.style.background, palette::defaultBackground);
    if (cell.style.reverse != cursor) {
        std::swap(foreground, background);
    }
    if (cell.style.dim) {
        foreground = halfway(foreground, background);
    }
    return {foreground, background};
}

void WindowRenderer::drawCellInk(RgbImage& image, const Cell& cell, int x, int y, Rgb foreground,
                                 HiddenSpan hidden, Rows rows, LineScratch& scratch) const {
    if (cell.style.hidden) {
        return;
    }
    drawText(image, cell, x, y, foreground, hidden, rows, scratch);
    if (cell.style.underline) {
        fillRows(image, rows, x, y + std::min(regular_->baseline() + 2, cellHeight - 1),
                 cell.width * cellWidth, 1, foreground);
    }
}

void WindowRenderer::drawText(RgbImage& image, const Cell& cell, int x, int y, Rgb color, HiddenSpan hidden,
                              Rows rows, LineScratch& scratch) const {
    for (std::size_t i = 0; i < cell.text.size(); ++i) {
        const char32_t character = cell.text[i];
        if (character == U' ') {
            continue;
        }
        const FontFace* font = faceFor(cell, character);
        if (font == nullptr) {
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
        const int firstRow = std::max({0, -originY, rows.top - originY});
        const int endRow = std::min({glyph.height, image.height() - originY, rows.bottom - originY});
        if (firstRow >= endRow) {
            continue;
        }
        std::vector<char>& hiddenColumns = scratch.hiddenColumns;
        hiddenColumns.assign(static_cast<std::size_t>(glyph.width), 0);
        for (int column = firstColumn; column < endColumn; ++column) {
            hiddenColumns[static_cast<std::size_t>(column)] = hidden.covers(originX + column) ? 1 : 0;
        }
        for (int row = firstRow; row < endRow; ++row) {
            const int pixelY = originY + row;
            const bool inLine = pixelY >= y && pixelY < y + cellHeight;
            const std::uint8_t* coverage =
                glyph.coverage.data() + static_cast<std::size_t>(row) * glyph.width;
            for (int column = firstColumn; column < endColumn; ++column) {
                if (coverage[column] == 0 ||
                    (inLine && hiddenColumns[static_cast<std::size_t>(column)] != 0)) {
                    continue;
                }
                image.blendInside(originX + column, pixelY, color, coverage[column]);
            }
        }
    }
}

void WindowRenderer::drawBorders(RgbImage& image, const WindowSnapshot& window,
                                 const std::vector<const PaneSnapshot*>& panes) {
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
                at(column, row) = pane->active ? 2 : 1;
            }
        }
    }
    // A border cell is a cell outside every pane that touches one; tmux lays panes out with exactly one
    // such cell between neighbours.
    std::vector<unsigned char> border(owner.size(), 0);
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
