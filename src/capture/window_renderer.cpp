#include "capture/window_renderer.hpp"

#include "capture/capture_log.hpp"
#include "capture/escape_sequence_parser.hpp"
#include "platform/virtual_screen.hpp"

#include <algorithm>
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

void drawBox(RgbImage& image, int x, int y, int width, Rgb color) {
    const int right = x + width - 2;
    const int top = y + 2;
    const int bottom = y + cellHeight - 3;
    image.fillRect(x + 1, top, right - x, 1, color);
    image.fillRect(x + 1, bottom, right - x, 1, color);
    image.fillRect(x + 1, top, 1, bottom - top + 1, color);
    image.fillRect(right, top, 1, bottom - top + 1, color);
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
    RgbImage image(std::max(window.columns, 0) * cellWidth, std::max(window.rows, 0) * cellHeight,
                   palette::defaultBackground);
    std::vector<const PaneSnapshot*> visible;
    for (const PaneSnapshot& pane : window.panes)
        if (!window.zoomed || pane.active)
            visible.push_back(&pane);
    for (const PaneSnapshot* pane : visible)
        drawPane(image, *pane, pane->active);
    drawBorders(image, window, visible);
    return image;
}

void WindowRenderer::drawPane(RgbImage& image, const PaneSnapshot& pane, bool showCursor) {
    const int width = std::clamp(pane.width, 0, image.width() / cellWidth - std::max(pane.left, 0));
    const int height = std::clamp(pane.height, 0, image.height() / cellHeight - std::max(pane.top, 0));
    if (pane.left < 0 || pane.top < 0 || width <= 0 || height <= 0)
        return;
    CellGrid grid(width, height);
    EscapeSequenceParser parser(grid);
    parser.feed(pane.text);
    const int paneLeft = pane.left * cellWidth;
    // Which cells of the line get their ground drawn: all but a wide character's second half, which its
    // first half covers, or which is left as it is when the first half was overwritten.
    std::vector<char> grounded(static_cast<std::size_t>(width));
    std::vector<CellColors> colors(static_cast<std::size_t>(width));
    for (int row = 0; row < height; ++row) {
        const int y = (pane.top + row) * cellHeight;
        std::fill(grounded.begin(), grounded.end(), 0);
        for (int column = 0; column < width; ++column)
            colors[static_cast<std::size_t>(column)] = colorsOf(grid.at(column, row), false);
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
                if (next.continuation || colors[static_cast<std::size_t>(end)].background != ground)
                    break;
                end += next.width;
            }
            std::fill(grounded.begin() + start, grounded.begin() + std::min(end, width), 1);
            image.fillRect(paneLeft + start * cellWidth, y, (end - start) * cellWidth, cellHeight, ground);
            column = end;
        }
        // Then the text. Ink reaching into the ground of the line's later cells would have been covered by
        // it: it is left out.
        for (int column = 0; column < width; ++column) {
            const Cell& cell = grid.at(column, row);
            if (!cell.continuation)
                drawCellInk(image, cell, paneLeft + column * cellWidth, y,
                            colors[static_cast<std::size_t>(column)].foreground,
                            {paneLeft, column + cell.width, &grounded});
        }
    }
    if (showCursor && pane.cursorVisible && pane.cursorX >= 0 && pane.cursorX < width && pane.cursorY >= 0 &&
        pane.cursorY < height) {
        int column = pane.cursorX;
        if (grid.at(column, pane.cursorY).continuation && column > 0)
            --column;
        const Cell& cell = grid.at(column, pane.cursorY);
        const CellColors colors = colorsOf(cell, true);
        const int x = (pane.left + column) * cellWidth;
        const int y = (pane.top + pane.cursorY) * cellHeight;
        image.fillRect(x, y, cell.width * cellWidth, cellHeight, colors.background);
        drawCellInk(image, cell, x, y, colors.foreground, {});
    }
}

WindowRenderer::CellColors WindowRenderer::colorsOf(const Cell& cell, bool cursor) {
    Rgb foreground = palette::resolve(cell.style.foreground, palette::defaultForeground);
    Rgb background = palette::resolve(cell.style.background, palette::defaultBackground);
    if (cell.style.reverse != cursor)
        std::swap(foreground, background);
    if (cell.style.dim)
        foreground = halfway(foreground, background);
    return {foreground, background};
}

void WindowRenderer::drawCellInk(RgbImage& image, const Cell& cell, int x, int y, Rgb foreground,
                                 HiddenSpan hidden) {
    if (cell.style.hidden)
        return;
    drawText(image, cell, x, y, foreground, hidden);
    if (cell.style.underline)
        image.fillRect(x, y + std::min(regular_->baseline() + 2, cellHeight - 1), cell.width * cellWidth, 1,
                       foreground);
}

void WindowRenderer::drawText(RgbImage& image, const Cell& cell, int x, int y, Rgb color, HiddenSpan hidden) {
    for (std::size_t i = 0; i < cell.text.size(); ++i) {
        const char32_t character = cell.text[i];
        if (character == U' ')
            continue;
        FontFace* font = nullptr;
        if (FontFace* bold = cell.style.bold ? boldFont() : nullptr;
            bold != nullptr && bold->hasGlyph(character))
            font = bold;
        else if (regular_->hasGlyph(character))
            font = regular_.get();
        if (font == nullptr) {
            if (i == 0)
                drawBox(image, x, y, cell.width * cellWidth, color);
            continue;
        }
        const GlyphBitmap& glyph = font->glyph(character);
        const int originX = x + glyph.offsetX;
        const int originY = y + font->baseline() + glyph.offsetY;
        // The glyph's columns within the picture, and which of them fall on a hidden part of the line.
        const int firstColumn = std::max(0, -originX);
        const int endColumn = std::min(glyph.width, image.width() - originX);
        if (firstColumn >= endColumn)
            continue;
        hiddenColumns_.assign(static_cast<std::size_t>(glyph.width), 0);
        for (int column = firstColumn; column < endColumn; ++column)
            hiddenColumns_[static_cast<std::size_t>(column)] = hidden.covers(originX + column) ? 1 : 0;
        for (int row = std::max(0, -originY); row < glyph.height && originY + row < image.height(); ++row) {
            const int pixelY = originY + row;
            const bool inLine = pixelY >= y && pixelY < y + cellHeight;
            const std::uint8_t* coverage =
                glyph.coverage.data() + static_cast<std::size_t>(row) * glyph.width;
            for (int column = firstColumn; column < endColumn; ++column) {
                if (coverage[column] == 0 ||
                    (inLine && hiddenColumns_[static_cast<std::size_t>(column)] != 0))
                    continue;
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
        for (int row = rect.top; row < rect.top + rect.height && row < rows; ++row)
            for (int column = rect.left; column < rect.left + rect.width && column < columns; ++column)
                at(column, row) = pane->active ? 2 : 1;
    }
    // A border cell is a cell outside every pane that touches one; tmux lays panes out with exactly one
    // such cell between neighbours.
    std::vector<unsigned char> border(owner.size(), 0);
    const auto isBorder = [&](int column, int row) {
        return column >= 0 && row >= 0 && column < columns && row < rows &&
               border[static_cast<std::size_t>(row) * columns + column] != 0;
    };
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            if (at(column, row) != 0)
                continue;
            unsigned char touched = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int c = column + dx;
                    const int r = row + dy;
                    if (c >= 0 && r >= 0 && c < columns && r < rows)
                        touched = std::max(touched, at(c, r));
                }
            border[static_cast<std::size_t>(row) * columns + column] = touched;
        }
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const unsigned char touched = border[static_cast<std::size_t>(row) * columns + column];
            if (touched == 0)
                continue;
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
                if (left)
                    image.fillRect(x, centerY, centerX - x + 1, 1, color);
                if (right)
                    image.fillRect(centerX, centerY, x + cellWidth - centerX, 1, color);
                if (up)
                    image.fillRect(centerX, y, 1, centerY - y + 1, color);
                if (down)
                    image.fillRect(centerX, centerY, 1, y + cellHeight - centerY, color);
            }
        }
}

} // namespace corvane
