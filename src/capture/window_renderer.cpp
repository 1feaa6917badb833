/*
 * Renders a window snapshot into an RGB picture. Each visible pane's text is parsed into a cell
 * grid. Every glyph the grids need is then loaded on the calling thread, which also measures how
 * far ink reaches above and below a line. The picture is drawn in up to eight horizontal bands on
 * shared worker threads, which only read the fonts. Pane borders are drawn last on the calling
 * thread. The bold face is loaded on the first bold character; if that load fails, the failure is
 * logged and drawing goes on without it.
 */
#include "capture/window_renderer.hpp"

#include "capture/capture_log.hpp"
#include "capture/color_palette.hpp"
#include "capture/escape_sequence_parser.hpp"
#include "capture/pane_borders.hpp"
#include "capture_protocol/virtual_screen.hpp"
#include "platform/worker_threads.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {

namespace {

using virtual_screen::cellHeight;
using virtual_screen::cellWidth;

// Any std::exception from loading becomes a log line and a null face, so an optional font that
// cannot be loaded does not fail the capture.
std::unique_ptr<FontFace> loadOptionalFont(const std::string& path) {
    try {
        return std::make_unique<FontFace>(path, cellWidth, cellHeight);
    } catch (const std::exception& error) {
        logCaptureInfo("drawing without the font " + path + ": " + error.what());
        return nullptr;
    }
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
    // Negative sizes in the snapshot are taken as 0, which gives an empty picture.
    const int columns = std::max(window.columns, 0);
    const int lines = std::max(window.rows, 0);
    std::vector<const PaneSnapshot*> visible;
    for (const PaneSnapshot& pane : window.panes) {
        // A zoomed window shows only its active pane.
        if (!window.zoomed || pane.active) {
            visible.push_back(&pane);
        }
    }
    // Each pane's cells, as far as the picture shows them.
    std::vector<PaneCells> panes;
    for (const PaneSnapshot* pane : visible) {
        // Panes are cut at the window's right and bottom edges. Example: with 80 columns, a pane
        // at left 70 with width 20 keeps 10 columns. A pane starting left of or above the window,
        // or left with no cells, is skipped.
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
    // This must run before the threads start: it loads the glyphs and the bold face, which the
    // bands then only read.
    const auto [above, below] = loadGlyphs(panes);

    // The picture is drawn in bands of lines, one thread to a band. A band's thread takes every drawing
    // of the whole picture in the same order, each clipped to the band's rows: whatever the order of the
    // bands, every pixel ends as drawing the picture whole would leave it.
    RgbImage image = RgbImage::unfilled(columns * cellWidth, lines * cellHeight);
    constexpr int mostBands = 8;
    // Example: 45 lines give 6 lines per band and 8 bands, the last holding 3 lines; 5 lines give
    // 1 line per band and 5 bands; 0 lines give no bands.
    const int bandLines = std::max(1, (lines + mostBands - 1) / mostBands);
    const int bands = (lines + bandLines - 1) / bandLines;
    // Each band has its own slot, so threads store exceptions without sharing one; once run
    // returns, the failure of the lowest-numbered band is rethrown.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(bands));
    WorkerThreads::shared().run(bands, [&](int band) {
        try {
            const PictureRows rows{band * bandLines * cellHeight,
                                   std::min(lines, (band + 1) * bandLines) * cellHeight};
            // Each band first paints its own rows with the background, because the picture was
            // made unfilled.
            image.fillRect(0, rows.top, image.width(), rows.bottom - rows.top, palette::defaultBackground);
            // The lines whose ground or ink can reach the band.
            const PictureRows reached{rows.top - below, rows.bottom + above};
            PanePainter painter(faces());
            for (const PaneCells& pane : panes) {
                painter.drawPane(image, pane, rows, reached);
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
    // Borders are drawn after all bands, so they lie over the pane contents.
    drawPaneBorders(image, window, visible);
    return image;
}

// Characters below 0x10000 are looked up once per face; any higher character asks its face again
// on each occurrence.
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
                        // Loading the bold face here, before faceFor is asked, means faces()
                        // already holds it when it exists.
                        boldFont();
                    }
                    FontFace* face = faces().faceFor(cell, character);
                    if (face == nullptr) {
                        continue;
                    }
                    // Any face other than the regular one uses the bold seen-table.
                    std::vector<char>& seen = face == regular_.get() ? seenRegular : seenBold;
                    if (character < recorded && seen[character] != 0) {
                        continue;
                    }
                    if (character < recorded) {
                        seen[character] = 1;
                    }
                    const GlyphBitmap& glyph = face->glyph(character);
                    // A glyph without ink rows does not widen the reach.
                    if (glyph.height <= 0) {
                        continue;
                    }
                    // Example: a baseline of 16 and offsetY of -18 give top -2, so ink rises 2
                    // pixels above the line; with a glyph height of 24 it ends at 22, which is 2
                    // pixels below a 20-pixel cell.
                    const int top = face->baseline() + glyph.offsetY; // from the line's top
                    above = std::max(above, -top);
                    below = std::max(below, top + glyph.height - cellHeight);
                }
            }
        }
    }
    return {above, below};
}

} // namespace corvane
