/*
 * Implements RgbImage over a buffer of width*height*3 bytes, with rows from top to bottom and
 * three bytes per pixel. The private constructor only takes memory. The filling constructor and
 * fillRect write pixels a row at a time, while draw copies whole clipped rows from another
 * picture.
 */
#include "capture/rgb_image.hpp"

#include <algorithm>
#include <cstring>

namespace corvane {

// Negative sizes become 0, so a bad size gives an empty picture rather than a huge buffer.
RgbImage::RgbImage(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(kept_memory::take(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3)) {}

RgbImage::RgbImage(int width, int height, Rgb fill) : RgbImage(width, height) {
    fillRect(0, 0, width_, height_, fill);
}

RgbImage RgbImage::unfilled(int width, int height) {
    return RgbImage(width, height);
}

Rgb RgbImage::pixel(int x, int y) const {
    // Example: in a picture 4 pixels wide, pixel (1, 2) starts at byte (2*4+1)*3 = 27.
    const std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x) * 3;
    return {pixels_[offset], pixels_[offset + 1], pixels_[offset + 2]};
}

void RgbImage::fillRect(int x, int y, int width, int height, Rgb color) {
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    // The sums are taken in long long so that x + width cannot overflow int; the result is at most
    // width_, which fits in int.
    const int right = std::min<long long>(static_cast<long long>(x) + width, width_);
    const int bottom = std::min<long long>(static_cast<long long>(y) + height, height_);
    if (left >= right) {
        return; // nothing to fill, and an empty picture has no pixel to point at
    }
    if (top >= bottom)
        return;
    // The first row pixel by pixel, every other row a copy of it.
    std::uint8_t* const first = &pixels_[(static_cast<std::size_t>(top) * width_ + left) * 3];
    std::uint8_t* p = first;
    for (int column = left; column < right; ++column) {
        *p++ = color.red;
        *p++ = color.green;
        *p++ = color.blue;
    }
    const auto rowBytes = static_cast<std::size_t>(right - left) * 3;
    const auto stride = static_cast<std::size_t>(width_) * 3;
    for (int row = top + 1; row < bottom; ++row)
        std::memcpy(first + static_cast<std::size_t>(row - top) * stride, first, rowBytes);
}

// Clips the source to this picture; a negative x or y skips the source's first columns or rows.
// Example: x = -3 with a source 10 wide and a picture 5 wide gives left 0 and right 5, so source
// columns 3 to 7 are copied.
void RgbImage::draw(const RgbImage& source, long long x, long long y) {
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(x + source.width_, width_);
    const long long bottom = std::min<long long>(y + source.height_, height_);
    if (left >= right || top >= bottom)
        return;
    const auto rowBytes = static_cast<std::size_t>(right - left) * 3;
    for (long long row = top; row < bottom; ++row) {
        // row - y and left - x are the source's row and column that land on this picture's row and
        // first clipped column.
        const std::uint8_t* from = &source.pixels_[(static_cast<std::size_t>(row - y) * source.width_ +
                                                    static_cast<std::size_t>(left - x)) *
                                                   3];
        std::memcpy(&pixels_[(static_cast<std::size_t>(row) * width_ + static_cast<std::size_t>(left)) * 3],
                    from, rowBytes);
    }
}

} // namespace corvane
