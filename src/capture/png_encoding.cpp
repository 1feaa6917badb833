/*
 * Wraps the rows that compressRows produces in a PNG file made of three pieces. The head holds the
 * signature, the IHDR chunk, the IDAT chunk's length and type, and the two-byte zlib header. The
 * band bytes stay in the room buffer. The tail holds the Adler-32, IDAT's CRC and the IEND chunk.
 */
#include "capture/png_encoding.hpp"

#include <cstring>
#include <libdeflate.h>

namespace corvane {

namespace {

// Writes the value's four bytes most significant first, as PNG stores lengths and CRCs, and
// returns the next free byte.
std::uint8_t* putBigEndian(std::uint8_t* out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        *out++ = static_cast<std::uint8_t>(value >> shift);
    return out;
}

} // namespace

EncodedPng encodePng(const RgbImage& image) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EncodedPng png;
    png.rows = compressRows(image);
    // IDAT's length: the zlib header, every band, then the Adler-32.
    std::size_t dataSize = 2 + 4; // zlib's header and checksum
    for (const CompressedBand& band : png.bands())
        dataSize += band.size;

    std::uint8_t header[13];
    std::uint8_t* field = putBigEndian(header, static_cast<std::uint32_t>(image.width()));
    field = putBigEndian(field, static_cast<std::uint32_t>(image.height()));
    const std::uint8_t kind[5] = {8, 2, 0, 0, 0}; // 8 bits, RGB, deflate, adaptive filtering, no interlace
    std::memcpy(field, kind, sizeof kind);

    // 8 for the signature, 8 for IHDR's length and type, 13 for its data, 4 for its CRC, 8 for
    // IDAT's length and type, and 2 for the zlib header: 43 bytes.
    png.head.resize(sizeof signature + 8 + sizeof header + 4 + 8 + 2);
    std::uint8_t* out = png.head.data();
    std::memcpy(out, signature, sizeof signature);
    out = putBigEndian(out + sizeof signature, sizeof header);
    std::memcpy(out, "IHDR", 4);
    std::memcpy(out + 4, header, sizeof header);
    out = putBigEndian(out + 4 + sizeof header, libdeflate_crc32(0, out, 4 + sizeof header));
    out = putBigEndian(out, static_cast<std::uint32_t>(dataSize));
    std::uint8_t* const dataStart = out;
    std::memcpy(out, "IDAT", 4);
    out[4] = 0x78; // deflate, 32 KiB window
    // 0x7801 is 30721, which is 31 × 991, as zlib's header check requires.
    out[5] = 0x01; // fastest compression; the check bits make the pair a multiple of 31

    // The CRC starts at IDAT's type rather than its length, and it runs through the bands and the
    // Adler bytes in stream order.
    std::uint32_t check = libdeflate_crc32(0, dataStart, 6);
    for (const CompressedBand& band : png.bands())
        check = libdeflate_crc32(check, band.bytes, band.size);
    png.tail.resize(4 + 4 + 12);
    out = putBigEndian(png.tail.data(), png.rows.adler);
    check = libdeflate_crc32(check, png.tail.data(), 4);
    out = putBigEndian(out, check);
    out = putBigEndian(out, 0);
    std::memcpy(out, "IEND", 4);
    putBigEndian(out + 4, libdeflate_crc32(0, out, 4));
    return png;
}

} // namespace corvane
