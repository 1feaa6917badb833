#pragma once

#include "capture/color_palette.hpp"

#include <cstddef>
#include <filesystem>
#include <png.h>
#include <vector>

namespace corvane {

/// A PNG file decoded by libpng into 8-bit RGB.
struct DecodedPng {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;

    Rgb pixel(int x, int y) const {
        const std::size_t offset = (static_cast<std::size_t>(y) * width + x) * 3;
        return {pixels[offset], pixels[offset + 1], pixels[offset + 2]};
    }
};

/// Decodes with libpng; an empty result when the file is not a valid PNG.
inline DecodedPng readPng(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return {};
    image.format = PNG_FORMAT_RGB;
    DecodedPng decoded;
    decoded.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    return decoded;
}

} // namespace corvane
