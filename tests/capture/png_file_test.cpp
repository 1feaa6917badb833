#include "capture/capture_error.hpp"
#include "capture/png_file.hpp"
#include "capture/rgb_image.hpp"
#include "capture/window_renderer.hpp"
#include "decoded_png.hpp"
#include "support/failure_of.hpp"
#include "support/temporary_folder.hpp"

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

/// Every byte of the picture differs from its neighbours, so a misplaced row or channel shows.
RgbImage noise(int width, int height) {
    RgbImage image(width, height, Rgb{0, 0, 0});
    unsigned state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            image.fillRect(x, y, 1, 1,
                           Rgb{static_cast<std::uint8_t>(state >> 24), static_cast<std::uint8_t>(state >> 16),
                               static_cast<std::uint8_t>(state >> 8)});
        }
    return image;
}

/// Flat runs of many lengths, some changing one channel only, and a row repeating the one above: the
/// runs of equal bytes that the encoder codes as repeats end at every offset.
RgbImage runs(int width = 4000) {
    RgbImage image(width, 3, Rgb{0, 0, 0});
    unsigned state = 777;
    unsigned rowStart = state;
    for (int y = 0; y < 3; ++y) {
        if (y == 2)
            state = rowStart; // the last row repeats the one above
        rowStart = state;
        Rgb color{10, 20, 30};
        for (int x = 0; x < image.width();) {
            state = state * 1103515245u + 12345u;
            const int length = 1 + static_cast<int>((state >> 8) % 300);
            switch ((state >> 20) % 4) {
            case 0:
                color.red += 1;
                break;
            case 1:
                color.green += 7;
                break;
            case 2:
                color.blue += 3;
                break;
            default:
                color = Rgb{color.blue, color.red, static_cast<std::uint8_t>(color.green + 1)};
            }
            image.fillRect(x, y, length, 1, color);
            x += length;
        }
    }
    return image;
}

/// Each row repeats the one above but for one byte, which moves one byte further along each time: a
/// repeat of the row above breaks off after every length up to a whole row.
RgbImage oneByteChangesPerRow() {
    const int width = 200;
    RgbImage image(width, 3 * width + 1, Rgb{40, 50, 60});
    for (int y = 1; y < image.height(); ++y) {
        const int offset = y - 1;
        const int x = offset / 3;
        for (int row = y; row < image.height(); ++row) {
            Rgb p = image.pixel(x, row);
            if (offset % 3 == 0)
                p.red += 1;
            else if (offset % 3 == 1)
                p.green += 1;
            else
                p.blue += 1;
            image.fillRect(x, row, 1, 1, p);
        }
    }
    return image;
}

/// A rendered window: coloured, bold, dim and reversed text over flat background.
RgbImage terminalPicture() {
    WindowSnapshot window;
    window.columns = 33;
    window.rows = 5;
    PaneSnapshot pane;
    pane.paneId = "%1";
    pane.width = 33;
    pane.height = 5;
    pane.active = true;
    pane.cursorVisible = true;
    pane.cursorX = 4;
    pane.cursorY = 3;
    pane.text = "\x1b[38;5;82mThe quick brown fox\x1b[0m jumps\n"
                "\x1b[1;38;2;250;120;0mover the lazy dog\x1b[0m \x1b[7mreversed\x1b[0m\n"
                "\x1b[2mdim\x1b[0m \x1b[48;5;19m blue ground \x1b[0m\n"
                "$ ls\n";
    window.panes = {pane};
    WindowRenderer renderer;
    return renderer.render(window);
}

struct PictureCase {
    const char* name;
    std::function<RgbImage()> make;
};

const PictureCase pictures[] = {
    {"one_pixel",
     [] {
         return RgbImage(1, 1, Rgb{1, 2, 3});
     }},
    {"odd_sized_noise", [] { return noise(7, 5); }},
    // Tall enough to be encoded in several bands, each band's rows of odd count.
    {"tall_noise", [] { return noise(37, 301); }},
    {"runs_of_many_lengths", [] { return runs(); }},
    // A row of more than 32 KiB: the row above is out of a repeat's reach.
    {"rows_longer_than_a_repeat_reaches", [] { return runs(11000); }},
    {"repeats_of_the_row_above_of_every_length", oneByteChangesPerRow},
    {"wide_flat_area",
     [] {
         return RgbImage(1601, 3, Rgb{30, 30, 30});
     }},
    {"terminal_window", terminalPicture},
};

void PrintTo(const PictureCase& picture, std::ostream* out) {
    *out << picture.name;
}

class PngFilePixels : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PngFilePixels, DecodeToExactlyThePicture) {
    const TemporaryFolder folder;
    const RgbImage image = GetParam().make();
    const fs::path file = folder / "picture.png";
    writePngFile(file.string(), image);

    const DecodedPng decoded = readPng(file);
    ASSERT_EQ(decoded.width, image.width());
    ASSERT_EQ(decoded.height, image.height());
    const std::size_t bytes = static_cast<std::size_t>(image.width()) * image.height() * 3;
    ASSERT_EQ(decoded.pixels.size(), bytes);
    EXPECT_EQ(std::memcmp(decoded.pixels.data(), image.data(), bytes), 0);
    // Nothing but the picture is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngFilePixels, ::testing::ValuesIn(pictures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngFile, ReplacesAnExistingFileWhole) {
    const TemporaryFolder folder;
    const fs::path file = folder / "picture.png";
    writePngFile(file.string(), noise(40, 30));
    const RgbImage second(3, 2, Rgb{200, 100, 50});
    writePngFile(file.string(), second);
    const DecodedPng decoded = readPng(file);
    ASSERT_EQ(decoded.width, 3);
    ASSERT_EQ(decoded.height, 2);
    EXPECT_EQ(decoded.pixel(2, 1), (Rgb{200, 100, 50}));
}

TEST(PngFile, EmptyPictureFailsAndLeavesNothing) {
    const TemporaryFolder folder;
    const fs::path file = folder / "picture.png";
    EXPECT_THROW(writePngFile(file.string(), RgbImage(0, 4, Rgb{})), CaptureError);
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(PngFile, APictureWhoseNameIsAsLongAsANameMayBeIsWritten) {
    const TemporaryFolder folder;
    const fs::path file = folder / std::string(NAME_MAX - 4, 'p').append(".png");
    writePngFile(file.string(), noise(4, 3));
    EXPECT_EQ(readPng(file).width, 4);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(PngFile, AFileThatCannotBeMadeOrPutInPlaceFailsAsTheFailedCallAndLeavesNothing) {
    const TemporaryFolder folder;
    EXPECT_EQ(testing::failureOf([&] {
                  writePngFile((folder / "missing" / "picture.png").string(), RgbImage(2, 2, Rgb{}));
              }),
              systemCallError(ENOENT, "create a temporary file in " + (folder / "missing").string()));

    // The picture's name is taken by a folder: the finished file cannot replace it.
    fs::create_directory(folder / "taken");
    const PlatformError renaming =
        testing::failureOf([&] { writePngFile((folder / "taken").string(), RgbImage(2, 2, Rgb{})); });
    EXPECT_EQ(renaming.domain, platform_error_domains::posix);
    EXPECT_EQ(renaming.code, EISDIR);
    ASSERT_TRUE(renaming.description);
    EXPECT_TRUE(renaming.description->starts_with("rename " + folder.path().string() + "/"))
        << *renaming.description;
    EXPECT_TRUE(renaming.description->ends_with(" to " + (folder / "taken").string() + ": Is a directory"))
        << *renaming.description;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
        << "only the folder is left";
}

} // namespace
} // namespace corvane
