/*
 * Checks that CaptureRunner turns a capture request into a PNG at the requested path, or refuses
 * the request with status 1 and a message. The first test feeds one long-lived runner many
 * captures of new characters and watches keptGlyphs() rise and drop. It then checks that a fresh
 * runner draws the same picture. The second test sends rectangles that cannot make a picture and
 * checks that each fails with its own message and leaves no file.
 */
#include "capture/capture_runner.hpp"
#include "decoded_png.hpp"
#include "support/temporary_folder.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace corvane {
namespace {

/// A capture of a window of 20 by 4 cells in slot 0 showing `text`, read as the application reads it.
capture_exchange::Request windowShowing(const std::string& output, const std::string& text) {
    // The 200 by 80 pixel rectangle gives 10 pixels a column and 20 a row for the 20 by 4 cells.
    return {{0, 0, 200, 80},
            output,
            0,
            screen_reading::ScreenReading{"S0 $0 1 20 4 0 %0 0 0 20 4 1 0 0 0\n", "%0", text}};
}

/// `count` characters from `first` on, as UTF-8 lines of 20.
std::string characters(char32_t first, int count) {
    std::string text;
    // Encodes each character as three UTF-8 bytes, so `first` through `first + count - 1` must lie
    // within U+0800..U+FFFF.
    for (char32_t character = first; character < first + static_cast<char32_t>(count); ++character) {
        // A line break comes before every twentieth character after the first, so 80 characters
        // make the window's 4 rows of 20.
        if (character != first && (character - first) % 20 == 0)
            text += "\r\n";
        // For U+2500 the three bytes are 0xE2, 0x80|0x14 = 0x94 and 0x80, giving E2 94 80.
        text += static_cast<char>(0xE0 | (character >> 12));
        text += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (character & 0x3F));
    }
    return text;
}

TEST(CaptureRunner, KeepsNoMoreGlyphsThanItsLimitHoweverManyCapturesShow) {
    TemporaryFolder folder;
    CaptureRunner runner;
    const std::string output = (folder.path() / "window.png").string();
    // Eighty new characters a capture, from the many the regular face has between U+2000 and U+2E00.
    std::size_t most = 0;
    std::size_t before = 0;
    int reloads = 0;
    // (0x2E00 - 0x2000) / 80 rounds up to 45 captures, 3600 distinct characters in all.
    for (char32_t first = 0x2000; first < 0x2E00; first += 80) {
        const capture_exchange::Answer answer = runner.run(windowShowing(output, characters(first, 80)));
        ASSERT_EQ(answer.status, 0) << answer.message;
        most = std::max(most, runner.keptGlyphs());
        // A count lower than after the previous capture means the runner dropped its kept glyphs
        // before drawing.
        reloads += runner.keptGlyphs() < before ? 1 : 0;
        before = runner.keptGlyphs();
    }
    EXPECT_GT(reloads, 0) << "the captures showed more glyphs than are kept";
    // A reload happens only after a capture, so one capture can push the count past the limit by
    // at most its 80 new glyphs.
    EXPECT_LE(most, CaptureRunner::mostKeptGlyphs + 80);

    // Loading the fonts afresh changes no picture.
    const std::string text = "\x1b[31mred \x1b[1mbold\x1b[0m " + characters(0x2500, 12);
    ASSERT_EQ(runner.run(windowShowing(output, text)).status, 0);
    // The picture is read before the fresh runner writes to the same path.
    const DecodedPng kept = readPng(output);
    CaptureRunner fresh;
    ASSERT_EQ(fresh.run(windowShowing(output, text)).status, 0);
    EXPECT_EQ(kept.width, 200);
    EXPECT_TRUE(kept.pixels == readPng(output).pixels);
}

TEST(CaptureRunner, RectanglesThatMakeNoPictureFailBeforeTmuxIsAsked) {
    TemporaryFolder folder;
    const std::string output = (folder.path() / "window.png").string();
    struct Case {
        ScreenRect rect;
        std::string message;
    };
    // The x of 9223372036854775807 is the largest 64-bit value, so adding the width overflows.
    const Case cases[] = {
        {{0, 0, 0, 10}, "corvane-capture: the rectangle is empty"},
        {{0, 0, 10, -10}, "corvane-capture: the rectangle is empty"},
        {{0, 0, 70000, 1}, "corvane-capture: the rectangle is too large"},
        {{0, 0, 65535, 65535}, "corvane-capture: the rectangle is too large"},
        {{9223372036854775807LL, 0, 10, 10}, "corvane-capture: the rectangle is off the screen"},
        {{0, -(1LL << 50), 10, 10}, "corvane-capture: the rectangle is off the screen"},
        {{virtual_screen::slotWidth - 10, 0, 20, 10},
         "corvane-capture: the rectangle does not lie within one window's area"}, // across two slots
        {{-10, 0, 20, 10}, "corvane-capture: the rectangle does not lie within one window's area"},
        {{0, -10, 10, 20}, "corvane-capture: the rectangle does not lie within one window's area"},
        {{0, virtual_screen::slotRows * virtual_screen::slotHeight, 10, 10},
         "corvane-capture: the rectangle does not lie within one window's area"}, // beyond the last slot
    };
    CaptureRunner runner;
    // One runner serves every case, so each refusal must leave it usable for the next.
    for (const Case& test : cases) {
        // The reading would make the picture if the rectangle were judged good.
        capture_exchange::Request request = windowShowing(output, "text");
        request.rect = test.rect;
        const capture_exchange::Answer answer = runner.run(request);
        EXPECT_EQ(answer.status, 1) << test.message;
        EXPECT_EQ(answer.message, test.message);
        // Each refusal comes before any file is written at the output path.
        EXPECT_FALSE(std::filesystem::exists(output)) << test.message;
    }
}

} // namespace
} // namespace corvane
