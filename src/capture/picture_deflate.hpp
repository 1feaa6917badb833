#pragma once

// The deflate coder for terminal pictures: a picture's rows as the deflate stream of a PNG file.

#include "capture/kept_memory.hpp"
#include "capture/rgb_image.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

/// Rows of a picture compressed as deflate blocks that end on a byte boundary.
struct CompressedBand {
    std::uint8_t* bytes = nullptr; ///< within the room of the CompressedRows that holds the band
    std::size_t size = 0;
    std::uint32_t adler = 1; ///< the checksum of the band's uncompressed bytes alone
};

/// A picture's rows, each behind PNG's filter byte 0, as one deflate stream: its bands one after another.
struct CompressedRows {
    kept_memory::Buffer room; ///< holds every band's bytes; not zeroed: only the part written is touched
    std::vector<CompressedBand> bands;
    std::uint32_t adler = 1; ///< the Adler-32 checksum of all the rows' uncompressed bytes
};

/// The picture's rows compressed in bands on the worker threads: a large picture is encoded in a fraction
/// of the time one thread takes. Each thread takes the next band that none has taken, so that a thread
/// that starts late or runs slowly leaves its share to the others.
///
/// A terminal picture is flat ground with text on it: nearly every pixel repeats the one to its left or
/// the one above. The encoder codes exactly those repeats as deflate matches (distance 3, or one row)
/// and every other pixel as literals, all with deflate's fixed code: a single pass over the picture, far
/// cheaper than a general search for matches, for little more size. A band's first row may repeat the
/// row above it, which the band before holds: bands are independent but for their order in the stream.
CompressedRows compressRows(const RgbImage& image);

} // namespace corvane
