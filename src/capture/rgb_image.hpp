#pragma once

#include "capture/color_palette.hpp"
#include "capture/kept_memory.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvane {

/// An 8-bit RGB picture, rows top to bottom. It moves but is not copied: pictures are large.
class RgbImage {
public:
    RgbImage(int width, int height, Rgb fill);
    /// A picture whose pixels are left as they are: its maker fills every one before any is read.
    static RgbImage unfilled(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::uint8_t* data() const { return pixels_.get(); }

    Rgb pixel(int x, int y) const;
    /// Fills the rectangle, clipped to the picture.
    void fillRect(int x, int y, int width, int height, Rgb color);
    /// Mixes `color` into one pixel by `coverage` (0 keeps the pixel, 255 replaces it); outside is ignored.
    void blend(int x, int y, Rgb color, std::uint8_t coverage) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage == 0)
            return;
        blendInside(x, y, color, coverage);
    }
    /// `blend` for a pixel that the caller knows to be inside the picture.
    void blendInside(int x, int y, Rgb color, std::uint8_t coverage) {
        std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                    static_cast<std::size_t>(x)) *
                                   3];
        if (coverage == 255) {
            p[0] = color.red;
            p[1] = color.green;
            p[2] = color.blue;
            return;
        }
        const auto mix = [coverage](std::uint8_t under, std::uint8_t over) {
            return static_cast<std::uint8_t>((over * coverage + under * (255 - coverage) + 127) / 255);
        };
        p[0] = mix(p[0], color.red);
        p[1] = mix(p[1], color.green);
        p[2] = mix(p[2], color.blue);
    }
    /// Copies `source` with its top-left corner at (x, y), clipped to this picture.
    void draw(const RgbImage& source, long long x, long long y);

private:
    RgbImage(int width, int height);

    int width_;
    int height_;
    // Not zeroed first: the constructor's fill is the first write to each page.
    kept_memory::Buffer pixels_;
};

} // namespace corvane
