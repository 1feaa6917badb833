/*
 * Tests that WindowRenderer turns a tmux window snapshot into an RGB picture one cell per
 * cellWidth × cellHeight pixels, that renderScreen places windows on the virtual screen, and that
 * parsePaneList reads tmux's pane listing. The small helpers build PaneSnapshot and WindowSnapshot
 * values by hand, so each test can feed the renderer a window whose pane text carries terminal
 * colour escapes. Results are checked by sampling single pixels or counting pixels of a colour in
 * a rectangle. The font tests build their own renderers from given font paths, while the rest
 * share one default-constructed renderer from the fixture.
 */
#include "capture/capture_error.hpp"
#include "capture/screen_capture.hpp"
#include "capture/tmux_screen_source.hpp"
#include "capture/window_renderer.hpp"
#include "capture_protocol/virtual_screen.hpp"
#include "support/failure_of.hpp"
#include "support/temporary_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using virtual_screen::cellHeight;
using virtual_screen::cellWidth;

// The colour the tests expect both SGR colour 1 (31 or 41) and the true-colour 205,0,0 escape to
// draw.
const Rgb red{205, 0, 0};

// Builds one pane with id "%1" at the given cell position. Cursor fields keep their defaults
// unless a test sets them.
PaneSnapshot pane(int left, int top, int width, int height, std::string text, bool active = true) {
    PaneSnapshot p;
    p.paneId = "%1";
    p.left = left;
    p.top = top;
    p.width = width;
    p.height = height;
    p.active = active;
    p.text = std::move(text);
    return p;
}

// Window number is fixed at 2. The renderer tests only look at the picture, so the number never
// matters to them.
WindowSnapshot window(int columns, int rows, std::vector<PaneSnapshot> panes) {
    WindowSnapshot w;
    w.windowNumber = 2;
    w.columns = columns;
    w.rows = rows;
    w.panes = std::move(panes);
    return w;
}

/// A window of one pane showing `text`, in slot `slot` of the virtual screen.
WindowSnapshot windowInSlot(long long slot, int columns, int rows, std::string text = "") {
    // The single pane covers the whole window, so the picture shows nothing but that pane.
    WindowSnapshot w = window(columns, rows, {pane(0, 0, columns, rows, std::move(text))});
    w.slot = slot;
    return w;
}

// Counts pixels exactly equal to `color` in the rectangle, with x and y inclusive and the far
// edges exclusive. Callers keep the rectangle inside the image, since pixel() is called on every
// point of it.
int countPixels(const RgbImage& image, int x, int y, int width, int height, Rgb color) {
    int count = 0;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            count += image.pixel(column, row) == color ? 1 : 0;
    return count;
}

class WindowRendererTest : public ::testing::Test {
protected:
    // Built with its default fonts. The font-failure tests construct their own renderers instead.
    WindowRenderer renderer;
};

TEST_F(WindowRendererTest, PictureHasTheWindowsSizeInCells) {
    // A 7 × 3 window must give a picture of exactly 7 × 3 cells, with no margin or border added.
    const RgbImage image = renderer.render(window(7, 3, {pane(0, 0, 7, 3, "")}));
    EXPECT_EQ(image.width(), 7 * cellWidth);
    EXPECT_EQ(image.height(), 3 * cellHeight);
}

TEST_F(WindowRendererTest, ForegroundColourDrawsTheGlyphAndNothingElse) {
    // Four cells hold a full block, a space, "H" and one untouched cell, all drawn in 205,0,0.
    const RgbImage image =
        renderer.render(window(4, 1, {pane(0, 0, 4, 1, "\x1b[38;2;205;0;0m\xe2\x96\x88 H")}));
    EXPECT_EQ(countPixels(image, 0, 0, cellWidth, cellHeight, red) > cellWidth * cellHeight / 2, true)
        << "a full block fills most of its cell";
    EXPECT_EQ(countPixels(image, cellWidth, 0, cellWidth, cellHeight, red), 0) << "a space draws nothing";
    // The letter's antialiased edges are blends, so only pixels with strong red and no green or
    // blue are counted rather than exact matches.
    int strongPixels = 0;
    for (int y = 0; y < cellHeight; ++y)
        for (int x = 2 * cellWidth; x < 3 * cellWidth; ++x) {
            const Rgb p = image.pixel(x, y);
            strongPixels += p.red > 150 && p.green == 0 && p.blue == 0 ? 1 : 0;
        }
    EXPECT_GT(strongPixels, 10) << "the letter is drawn in its colour";
    // The fourth cell, past the text, must stay fully default background.
    EXPECT_EQ(countPixels(image, 3 * cellWidth, 0, cellWidth, cellHeight, palette::defaultBackground),
              cellWidth * cellHeight);
}

TEST_F(WindowRendererTest, BoldTextUsesTheBoldFace) {
    // Sums the green channel of a 1 × 1 window as a measure of how much ink the default foreground
    // put down. Bold must exceed plain by more than a quarter.
    const auto ink = [this](const std::string& text) {
        const RgbImage image = renderer.render(window(1, 1, {pane(0, 0, 1, 1, text)}));
        int sum = 0;
        for (int y = 0; y < cellHeight; ++y)
            for (int x = 0; x < cellWidth; ++x)
                sum += image.pixel(x, y).green;
        return sum;
    };
    EXPECT_GT(ink("\x1b[1mH"), ink("H") * 5 / 4);
}

TEST_F(WindowRendererTest, ReverseSwapsForegroundAndBackground) {
    // Reverse video with red foreground on a space: the cell's background becomes red, sampled at
    // the cell centre.
    const RgbImage image = renderer.render(window(2, 1, {pane(0, 0, 2, 1, "\x1b[7;31m ")}));
    EXPECT_EQ(image.pixel(cellWidth / 2, cellHeight / 2), red);
}

TEST_F(WindowRendererTest, DimTextIsDrawnHalfwayToTheBackground) {
    // A full block in dim foreground 200,0,0 over background 0,0,100 blends each channel halfway:
    // (200+0)/2, (0+0)/2, (0+100)/2 gives 100,0,50.
    const RgbImage image =
        renderer.render(window(2, 1, {pane(0, 0, 2, 1, "\x1b[2;38;2;200;0;0;48;2;0;0;100m\xe2\x96\x88")}));
    EXPECT_EQ(image.pixel(cellWidth / 2, cellHeight / 2), (Rgb{100, 0, 50}));
}

TEST_F(WindowRendererTest, HiddenTextShowsOnlyItsBackground) {
    const Rgb blue{0, 0, 238};
    // Concealed text with a red foreground and a blue background: both the letter and the full
    // block must leave only the background's 0,0,238.
    const RgbImage image = renderer.render(window(2, 1, {pane(0, 0, 2, 1, "\x1b[8;31;44mH\xe2\x96\x88")}));
    EXPECT_EQ(countPixels(image, 0, 0, 2 * cellWidth, cellHeight, blue), 2 * cellWidth * cellHeight);
}

TEST_F(WindowRendererTest, BoxDrawingLinesJoinAcrossCells) {
    // A vertical line over three rows and a horizontal one over three columns: every pixel row (and
    // column) along the line gets as much ink as the middle of a cell, with no notch where cells meet.
    const RgbImage image = renderer.render(window(
        3, 4,
        {pane(0, 0, 3, 4,
              "\x1b[38;2;205;0;0m\xe2\x94\x82\n\xe2\x94\x82\n\xe2\x94\x82\n\xe2\x94\x80\xe2\x94\x80\xe2"
              "\x94\x80")}));
    // Red ink along one pixel row across the first column's cell, where the vertical line runs.
    const auto inkOfRow = [&](int y) {
        int ink = 0;
        for (int x = 0; x < cellWidth; ++x)
            ink += image.pixel(x, y).red;
        return ink;
    };
    // Red ink along one pixel column down the fourth row, where the horizontal line runs.
    const auto inkOfColumn = [&](int x) {
        int ink = 0;
        for (int y = 3 * cellHeight; y < 4 * cellHeight; ++y)
            ink += image.pixel(x, y).red;
        return ink;
    };
    const int middleRow = inkOfRow(cellHeight + cellHeight / 2);
    const int middleColumn = inkOfColumn(cellWidth + cellWidth / 2);
    // Guards that the middle of a cell really holds a line, so the 90% comparisons below cannot
    // pass on an empty picture.
    ASSERT_GT(middleRow, 200);
    ASSERT_GT(middleColumn, 200);
    for (int y = 0; y < 3 * cellHeight; ++y)
        EXPECT_GE(inkOfRow(y), middleRow * 9 / 10) << "row " << y;
    for (int x = 0; x < 3 * cellWidth; ++x)
        EXPECT_GE(inkOfColumn(x), middleColumn * 9 / 10) << "column " << x;
}

TEST_F(WindowRendererTest, CursorIsDrawnOnlyInTheActivePaneWhenShown) {
    struct Case {
        bool active;
        bool visible;
        bool drawn;
    };
    // Only an active pane with a visible cursor draws it. An invisible cursor or an inactive pane
    // leaves the cell as background.
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        PaneSnapshot p = pane(0, 0, 3, 2, "", c.active);
        p.cursorX = 2;
        p.cursorY = 1;
        p.cursorVisible = c.visible;
        const RgbImage image = renderer.render(window(3, 2, {p}));
        const Rgb expected = c.drawn ? palette::defaultForeground : palette::defaultBackground;
        // The cursor sits at column 2, row 1, so a point 3 pixels inside that cell must be the
        // foreground colour. The cell to its left must stay background, so the cursor covers only
        // its own cell.
        EXPECT_EQ(image.pixel(2 * cellWidth + 3, cellHeight + 3), expected) << c.active << c.visible;
        EXPECT_EQ(image.pixel(cellWidth + 3, cellHeight + 3), palette::defaultBackground);
    }
}

TEST_F(WindowRendererTest, CharacterMissingFromTheFontDrawsABoxOverItsCells) {
    // U+1F600 is wide and not in the monospace font.
    const RgbImage image = renderer.render(window(4, 1, {pane(0, 0, 4, 1, "\x1b[31m\xf0\x9f\x98\x80")}));
    // The box's top edge is sampled on pixel row 2 in both cells, and the centre of the pair must
    // stay background.
    const int top = 2;
    EXPECT_EQ(image.pixel(cellWidth / 2, top), red);
    EXPECT_EQ(image.pixel(cellWidth + cellWidth / 2, top), red) << "the box spans both cells";
    EXPECT_EQ(image.pixel(cellWidth, cellHeight / 2), palette::defaultBackground) << "the box is hollow";
    // Cells 2 and 3 stay free of red, so the box is as wide as the character and no wider.
    EXPECT_EQ(countPixels(image, 2 * cellWidth, 0, 2 * cellWidth, cellHeight, red), 0);
}

TEST_F(WindowRendererTest, BorderSeparatesSideBySidePanes) {
    // The panes span columns 0–3 and 5–8, leaving column 4 for the border. With the right pane
    // active, the whole border column takes the active colour, and none of that colour leaks into
    // the left pane.
    const RgbImage image =
        renderer.render(window(9, 3, {pane(0, 0, 4, 3, "", false), pane(5, 0, 4, 3, "", true)}));
    for (int y = 0; y < image.height(); ++y)
        ASSERT_EQ(image.pixel(4 * cellWidth + cellWidth / 2, y), palette::activePaneBorder) << y;
    EXPECT_EQ(countPixels(image, 0, 0, 4 * cellWidth, image.height(), palette::activePaneBorder), 0);
}

TEST_F(WindowRendererTest, BorderSeparatesStackedPanes) {
    // The panes fill rows 0–1 and 3–4, so row 2 is the border. Each pixel across its middle must
    // differ from the background.
    const RgbImage image =
        renderer.render(window(3, 5, {pane(0, 0, 3, 2, "", true), pane(0, 3, 3, 2, "", false)}));
    for (int x = 0; x < image.width(); ++x)
        ASSERT_NE(image.pixel(x, 2 * cellHeight + cellHeight / 2), palette::defaultBackground) << x;
}

TEST_F(WindowRendererTest, ZoomedWindowShowsOnlyTheActivePane) {
    WindowSnapshot zoomed =
        window(5, 1, {pane(0, 0, 5, 1, "\x1b[41m     "), pane(0, 0, 2, 1, "\x1b[42m  ", false)});
    zoomed.zoomed = true;
    const RgbImage image = renderer.render(zoomed);
    EXPECT_EQ(countPixels(image, 0, 0, image.width(), image.height(), red), image.width() * image.height());
}

TEST_F(WindowRendererTest, InkReachingIntoTheNextLinesIsDrawnWhereverTheLinesAreSplitAmongThreads) {
    // U+01D7 reaches above its line and U+0318 below it: in a window of 8 lines every line is drawn by a
    // thread of its own, in one of 24 three lines are drawn together. The pictures must not differ.
    std::string text;
    // Each line gets its own background colour and the same glyphs. The last column is drawn after
    // a reset, so it has the default background.
    for (int line = 0; line < 8; ++line)
        text += "\x1b[4" + std::to_string(line % 8) + "m\xc7\x97 a\xcc\x98 \xe2\x8e\x9b\x1b[0m\xc7\x97\r\n";
    const RgbImage alone = renderer.render(window(6, 8, {pane(0, 0, 6, 8, text)}));
    const RgbImage shared = renderer.render(window(6, 24, {pane(0, 0, 6, 24, text)}));
    int inkAboveALine = 0;
    // The comparison is made pixel by pixel between the two renders.
    for (int y = 0; y < 8 * cellHeight - 3; ++y) // the last line's ink below it is cut off in the first
        for (int x = 0; x < alone.width(); ++x) {
            ASSERT_EQ(alone.pixel(x, y), shared.pixel(x, y)) << x << "," << y;
            // The bottom pixel row of each line in the last column holds default background unless
            // the glyph of the line below reaches up into it.
            if (y % cellHeight == cellHeight - 1 && x >= 5 * cellWidth)
                inkAboveALine += alone.pixel(x, y) != palette::defaultBackground ? 1 : 0;
        }
    EXPECT_GT(inkAboveALine, 0) << "the last column's glyph reaches into the line above";
}

TEST(WindowRendererFonts, AFontThatCannotBeOpenedOrMappedFailsAsTheFailedCall) {
    // failureOf captures the error thrown by the constructor. It must name the failing system call
    // and its errno: open gives ENOENT for a missing path, while a directory opens but fails to
    // map with ENODEV.
    EXPECT_EQ(testing::failureOf([] {
                  WindowRenderer(FontFiles{"/nonexistent/font.ttf", "/nonexistent/bold.ttf"});
              }),
              systemCallError(ENOENT, "open the font /nonexistent/font.ttf"));
    const TemporaryFolder folder;
    EXPECT_EQ(testing::failureOf([&] {
                  WindowRenderer(FontFiles{folder.path().string(), folder.path().string()});
              }),
              systemCallError(ENODEV, "map the font " + folder.path().string()));
}

TEST(WindowRendererFonts, AFileThatIsNoFontFails) {
    const TemporaryFolder folder;
    std::ofstream(folder / "empty.ttf").flush();
    // A text file and an empty file both open, yet neither is a font. Each must throw CaptureError
    // naming the path, and a constructor that returns counts as a test failure.
    for (const std::string& path : {std::string("/etc/hostname"), (folder / "empty.ttf").string()}) {
        SCOPED_TRACE(path);
        try {
            WindowRenderer(FontFiles{path, path});
            ADD_FAILURE() << "a renderer without a font";
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.what(), "not a usable font: " + path);
        }
    }
}

TEST_F(WindowRendererTest, ScreenShowsTheWindowAtItsPlaceAndBackgroundAround) {
    const WindowSnapshot first = windowInSlot(1001, 2, 1, "\x1b[41m  ");
    const ScreenRect area = *virtual_screen::windowArea(1001, 2, 1);
    // The rectangle starts at the window's corner and extends 10 pixels right and 4 down past it,
    // so the area around the window must show palette::emptyScreen.
    const ScreenRect rect{area.left, area.top, area.width + 10, area.height + 4};
    const RgbImage screen = renderScreen(rect, {first}, renderer);
    ASSERT_EQ(screen.width(), rect.width);
    ASSERT_EQ(screen.height(), rect.height);
    EXPECT_EQ(screen.pixel(0, 0), red);
    // The window's last pixel is red, and the pixels just right of it and just below it are empty
    // screen.
    EXPECT_EQ(screen.pixel(2 * cellWidth - 1, cellHeight - 1), red);
    EXPECT_EQ(screen.pixel(2 * cellWidth, 0), palette::emptyScreen);
    EXPECT_EQ(screen.pixel(0, cellHeight), palette::emptyScreen);
}

TEST_F(WindowRendererTest, TheWidestWindowStaysOutOfItsNeighboursArea) {
    // As wide and as tall as tmux allows, in the slot before the captured one.
    const WindowSnapshot wide = windowInSlot(0, 10000, 10000, "\x1b[41m  ");
    const WindowSnapshot captured = windowInSlot(1, 3, 2);
    const ScreenRect rect = *virtual_screen::windowArea(1, 3, 2);
    const RgbImage screen = renderScreen(rect, {wide, captured}, renderer);
    EXPECT_EQ(countPixels(screen, 0, 0, screen.width(), screen.height(), red), 0);
}

// renderScreen throws CaptureError unless the rectangle lies on exactly one window: it fails on a
// slot with no window, on a slot's area that misses its window, and on two windows claiming one
// slot.
TEST_F(WindowRendererTest, RectangleThatDoesNotShowExactlyOneWindowFails) {
    const WindowSnapshot first = windowInSlot(0, 2, 1);
    const WindowSnapshot second = windowInSlot(1, 2, 1);
    const ScreenRect firstArea = *virtual_screen::windowArea(0, 2, 1);
    const ScreenRect secondArea = *virtual_screen::windowArea(1, 2, 1);
    const struct {
        const char* name;
        ScreenRect rect;
        std::vector<WindowSnapshot> windows;
    } cases[] = {
        {"an empty slot", *virtual_screen::windowArea(7, 2, 1), {first, second}},
        {"a slot's area without its window", {secondArea.left + 100, 0, 10, 10}, {first, second}},
        {"two windows in one slot", firstArea, {first, first}},
    };
    for (const auto& test : cases) {
        EXPECT_THROW(renderScreen(test.rect, test.windows, renderer), CaptureError) << test.name;
    }
}

TEST(TmuxPaneList, KeepsEachSessionsCurrentWindowInNumberOrder) {
    // Fields by position: S followed by slot, $ followed by window number, current-window flag,
    // columns, rows, zoomed, pane id, left, top, width, height, active, cursor x, cursor y, cursor
    // visible. The line with current-window flag 0 is dropped, leaving windows 1 and 3.
    const std::string listing = "S4 $3 1 80 24 0 %7 0 0 40 24 1 5 6 1\n"
                                "S4 $3 1 80 24 0 %8 41 0 39 24 0 0 0 1\n"
                                "S4 $3 0 100 30 0 %9 0 0 100 30 1 0 0 1\n"
                                "S0 $1 1 20 5 1 %2 0 0 20 5 1 0 4 0\n";
    const std::vector<WindowSnapshot> windows = parsePaneList(listing);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].windowNumber, 1);
    EXPECT_EQ(windows[0].slot, 0);
    EXPECT_TRUE(windows[0].zoomed);
    EXPECT_FALSE(windows[0].panes[0].cursorVisible);
    EXPECT_EQ(windows[1].windowNumber, 3);
    EXPECT_EQ(windows[1].slot, 4);
    EXPECT_EQ(windows[1].columns, 80);
    ASSERT_EQ(windows[1].panes.size(), 2u);
    EXPECT_EQ(windows[1].panes[0].paneId, "%7");
    EXPECT_TRUE(windows[1].panes[0].active);
    EXPECT_EQ(windows[1].panes[0].cursorX, 5);
    EXPECT_EQ(windows[1].panes[0].cursorY, 6);
    EXPECT_EQ(windows[1].panes[1].left, 41);
}

TEST(TmuxPaneList, MalformedLinesAndWindowsWithoutASlotAreSkipped) {
    // Each line but the last is broken in one way: a missing "$" or "%", a negative or oversized
    // size, a missing field, a non-digit, an oversized id, a bad or missing slot. Only the last
    // line may yield a window.
    const std::string listing = "garbage\n"
                                "S1 3 1 80 24 0 %7 0 0 40 24 1 5 6 1\n"
                                "S1 $4 1 80 24 0 7 0 0 40 24 1 5 6 1\n"
                                "S1 $5 1 -80 24 0 %7 0 0 40 24 1 5 6 1\n"
                                "S1 $6 1 99999 24 0 %7 0 0 40 24 1 5 6 1\n"
                                "S1 $7 1 80 24 0 %7 0 0 40 24 1 5 6\n"
                                "S1 $8 1 80 24 0 %7 0 0 4x 24 1 5 6 1\n"
                                "S1 $9223372036854775807 1 80 24 0 %7 0 0 40 24 1 5 6 1\n"
                                "S $10 1 80 24 0 %7 0 0 40 24 1 5 6 1\n"
                                "S-1 $11 1 80 24 0 %7 0 0 40 24 1 5 6 1\n"
                                "S99999999999 $12 1 80 24 0 %7 0 0 40 24 1 5 6 1\n"
                                "$13 1 80 24 0 %7 0 0 40 24 1 5 6 1\n"
                                "S3 $2 1 10 2 0 %1 0 0 10 2 1 0 0 1\n";
    const std::vector<WindowSnapshot> windows = parsePaneList(listing);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].windowNumber, 2);
    EXPECT_EQ(windows[0].slot, 3);
}

} // namespace
} // namespace corvane
