#pragma once

// The PNG container around a picture's compressed rows.

#include "capture/picture_deflate.hpp"
#include "capture/rgb_image.hpp"

#include <cstdint>
#include <vector>

namespace corvane {

/// A whole PNG file as pieces to write one after the other: an 8-bit RGB picture, not interlaced, its
/// data in one chunk.
struct EncodedPng {
    std::vector<std::uint8_t> head; ///< signature, header chunk, the data chunk's start and zlib's header
    CompressedRows rows;
    const std::vector<CompressedBand>& bands() const { return rows.bands; }
    std::vector<std::uint8_t> tail; ///< zlib's checksum, the data chunk's check, the end chunk
};

/// The picture as an 8-bit RGB PNG file, its rows compressed on the worker threads.
EncodedPng encodePng(const RgbImage& image);

} // namespace corvane
