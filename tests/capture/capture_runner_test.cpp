#include "capture/capture_runner.hpp"
#include "decoded_png.hpp"
#include "support/temporary_folder.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane {
namespace {

/// A window of 20 by 4 cells in slot 0 showing `text`, handed over as the application hands it.
std::string handedOverWindow(const std::string& text) {
    const std::string marker = "corvane-capture-0123456789abcdef01234567";
    return "$0 " + marker + "\nS0 $0 1 20 4 0 %0 0 0 20 4 1 0 0 0\n" + marker + " %0\n" + text;
}

/// `count` characters from `first` on, as UTF-8 lines of 20.
std::string characters(char32_t first, int count) {
    std::string text;
    for (char32_t character = first; character < first + static_cast<char32_t>(count); ++character) {
        if (character != first && (character - first) % 20 == 0)
            text += "\r\n";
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
    for (char32_t first = 0x2000; first < 0x2E00; first += 80) {
        const capture_exchange::Answer answer = runner.run(
            {"-x", "-R", "0,0,200,80", output}, [&] { return handedOverWindow(characters(first, 80)); });
        ASSERT_EQ(answer.status, 0) << answer.message;
        most = std::max(most, runner.keptGlyphs());
        reloads += runner.keptGlyphs() < before ? 1 : 0;
        before = runner.keptGlyphs();
    }
    EXPECT_GT(reloads, 0) << "the captures showed more glyphs than are kept";
    EXPECT_LE(most, CaptureRunner::mostKeptGlyphs + 80);

    // Loading the fonts afresh changes no picture.
    const std::string text = "\x1b[31mred \x1b[1mbold\x1b[0m " + characters(0x2500, 12);
    ASSERT_EQ(runner.run({"-x", "-R", "0,0,200,80", output}, [&] { return handedOverWindow(text); }).status,
              0);
    const DecodedPng kept = readPng(output);
    CaptureRunner fresh;
    ASSERT_EQ(fresh.run({"-x", "-R", "0,0,200,80", output}, [&] { return handedOverWindow(text); }).status,
              0);
    EXPECT_EQ(kept.width, 200);
    EXPECT_TRUE(kept.pixels == readPng(output).pixels);
}

} // namespace
} // namespace corvane
