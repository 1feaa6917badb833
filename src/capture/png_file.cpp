#include "capture/png_file.hpp"

#include "capture/capture_error.hpp"
#include "capture/kept_memory.hpp"
#include "capture_protocol/capture_exchange.hpp"
#include "platform/platform_error.hpp"
#include "platform/system_error_text.hpp"
#include "platform/temporary_files.hpp"
#include "platform/worker_threads.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <libdeflate.h>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace corvane {

namespace {

/// Writes bits least significant first, as deflate packs them, into a buffer sized for the worst case.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}

    /// At most 32 bits at a time.
    void put(std::uint32_t bits, int count) {
        buffer_ |= static_cast<std::uint64_t>(bits) << filled_;
        filled_ += count;
        if (filled_ >= 32) {
            const auto low = static_cast<std::uint32_t>(buffer_); // little-endian, as deflate's bytes
            std::memcpy(out_, &low, 4);
            out_ += 4;
            buffer_ >>= 32;
            filled_ -= 32;
        }
    }

    /// Writes what is left, the last byte padded with zero bits; gives the end of what was written.
    std::uint8_t* finish() {
        for (; filled_ > 0; filled_ -= 8) {
            *out_++ = static_cast<std::uint8_t>(buffer_);
            buffer_ >>= 8;
        }
        filled_ = 0;
        return out_;
    }

private:
    std::uint8_t* out_;
    std::uint64_t buffer_ = 0;
    int filled_ = 0;
};

/// A Huffman code ready to write: its bits reversed into deflate's order, and its length.
struct Code {
    std::uint32_t bits = 0;
    int length = 0;
};

std::uint32_t reversed(std::uint32_t value, int length) {
    std::uint32_t result = 0;
    for (int i = 0; i < length; ++i)
        result |= ((value >> i) & 1u) << (length - 1 - i);
    return result;
}

/// Deflate's fixed literal/length code.
const std::array<Code, 288>& fixedLiteralCodes() {
    static const std::array<Code, 288> codes = [] {
        std::array<Code, 288> table{};
        for (std::uint32_t symbol = 0; symbol < 288; ++symbol) {
            std::uint32_t code = 0;
            int length = 0;
            if (symbol < 144) {
                code = 0x30 + symbol;
                length = 8;
            } else if (symbol < 256) {
                code = 0x190 + symbol - 144;
                length = 9;
            } else if (symbol < 280) {
                code = symbol - 256;
                length = 7;
            } else {
                code = 0xC0 + symbol - 280;
                length = 8;
            }
            table[symbol] = {reversed(code, length), length};
        }
        return table;
    }();
    return codes;
}

/// A match length's code with its extra bits, ready to write.
struct LengthCode {
    std::uint32_t bits = 0; // the symbol's code, then the extra bits above it
    int length = 0;
};

const std::array<LengthCode, 259>& lengthCodes() {
    static const std::array<LengthCode, 259> codes = [] {
        static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        std::array<LengthCode, 259> table{};
        for (int index = 28; index >= 0; --index)
            for (int length = base[index]; length < base[index] + (1 << extra[index]) && length <= 258;
                 ++length) {
                if (table[length].length != 0)
                    continue;
                const Code symbol = fixedLiteralCodes()[257 + index];
                table[length] = {symbol.bits |
                                     (static_cast<std::uint32_t>(length - base[index]) << symbol.length),
                                 symbol.length + extra[index]};
            }
        return table;
    }();
    return codes;
}

/// A match distance's code with its extra bits; fixed distance codes are the 5-bit symbol numbers.
LengthCode distanceCode(int distance) {
    int symbol = 0;
    int base = 1;
    int extra = 0;
    while (true) {
        const int next = base + (1 << extra);
        if (distance < next)
            break;
        base = next;
        ++symbol;
        if (symbol >= 4 && symbol % 2 == 0)
            ++extra;
    }
    return {reversed(static_cast<std::uint32_t>(symbol), 5) |
                (static_cast<std::uint32_t>(distance - base) << 5),
            5 + extra};
}

/// How many of the first `limit` bytes at `at` equal those at `other`.
std::size_t sameLength(const std::uint8_t* at, const std::uint8_t* other, std::size_t limit) {
    std::size_t length = 0;
    while (length + 8 <= limit) {
        std::uint64_t here = 0, there = 0;
        std::memcpy(&here, at + length, 8);
        std::memcpy(&there, other + length, 8);
        if (here != there)
            return length + static_cast<std::size_t>(__builtin_ctzll(here ^ there) / 8);
        length += 8;
    }
    while (length < limit && at[length] == other[length])
        ++length;
    return length;
}

/// The rows `firstRow` up to `endRow` of an RGB picture, each behind PNG's filter byte 0, compressed as
/// deflate blocks that end on a byte boundary; `last` marks the picture's last band, whose block is the
/// stream's last.
///
/// A terminal picture is flat ground with text on it: nearly every pixel repeats the one to its left or
/// the one above. The encoder codes exactly those repeats as deflate matches (distance 3, or one row)
/// and every other pixel as literals, all with deflate's fixed code: a single pass over the picture, far
/// cheaper than a general search for matches, for little more size. A band's first row may repeat the
/// row above it, which the band before holds: bands are independent but for their order in the stream.
struct Band {
    std::uint8_t* bytes = nullptr; ///< within the room that compressRows takes for all bands
    std::size_t size = 0;
    std::uint32_t adler = 1; ///< the checksum of the band's uncompressed bytes alone
};

/// The room a band of `rows` rows may need: at worst every byte a 9-bit literal, then the block's ends and
/// an empty stored block.
std::size_t bandRoom(const RgbImage& image, int rows) {
    const std::size_t rawSize =
        (static_cast<std::size_t>(image.width()) * 3 + 1) * static_cast<std::size_t>(rows);
    return rawSize + rawSize / 8 + 64;
}

Band compressBand(const RgbImage& image, int firstRow, int endRow, bool last, std::uint8_t* room) {
    const std::size_t stride = static_cast<std::size_t>(image.width()) * 3;
    const std::size_t rowDistance = stride + 1; // the filter byte is part of the stream
    const bool rowsReachable = rowDistance <= 32768;
    const auto& literals = fixedLiteralCodes();
    const auto& lengths = lengthCodes();
    const LengthCode pixelDistance = distanceCode(3);
    const LengthCode rowDistanceCode =
        rowsReachable ? distanceCode(static_cast<int>(rowDistance)) : LengthCode{};

    Band band;
    band.bytes = room;
    BitWriter bits(band.bytes);
    bits.put(last ? 1 : 0, 1); // the last block or not
    bits.put(1, 2);            // fixed codes

    // A whole match, its length and distance codes in one write (at most 13 + 18 bits).
    const auto putMatch = [&](std::size_t length, const LengthCode& distance) {
        while (length >= 3) {
            std::size_t part = std::min<std::size_t>(length, 258);
            if (length - part > 0 && length - part < 3)
                part = length - 3; // leave a match that is long enough
            const LengthCode& code = lengths[part];
            bits.put(code.bits | (distance.bits << code.length), code.length + distance.length);
            length -= part;
        }
        return length;
    };

    std::uint32_t adler = 1; // the checksum of nothing
    const std::uint8_t filter = 0;
    for (int y = firstRow; y < endRow; ++y) {
        const std::uint8_t* row = image.data() + stride * static_cast<std::size_t>(y);
        adler = libdeflate_adler32(adler, &filter, 1);
        adler = libdeflate_adler32(adler, row, stride);
        // The row above is one row's bytes and a filter byte back in the stream.
        const std::uint8_t* above = rowsReachable && y > 0 ? row - stride : nullptr;

        bits.put(literals[filter].bits, literals[filter].length);
        std::size_t x = 0;
        while (x < stride) {
            const std::uint8_t* at = row + x;
            const std::size_t limit = stride - x;
            // A match needs three bytes: most bytes of text fail that at once, without a call.
            const auto startsLike = [&](const std::uint8_t* other) {
                return limit >= 3 && at[0] == other[0] && at[1] == other[1] && at[2] == other[2];
            };
            const std::size_t vertical =
                above != nullptr && startsLike(above + x) ? sameLength(at, above + x, limit) : 0;
            // A pixel repeating the one to its left, and the bytes of a run of such pixels.
            const std::size_t horizontal =
                vertical < limit && x >= 3 && startsLike(at - 3) ? sameLength(at, at - 3, limit) : 0;
            const std::size_t length = std::max(vertical, horizontal);
            if (length >= 3) {
                const std::size_t left =
                    putMatch(length, vertical >= horizontal ? rowDistanceCode : pixelDistance);
                x += length - left;
                continue;
            }
            if (x % 3 == 0 && limit >= 3) {
                // A pixel that starts no repeat: its three bytes as literals in one write. A repeat that
                // would start inside it is rare, and not looked for.
                const Code& red = literals[at[0]];
                const Code& green = literals[at[1]];
                const Code& blue = literals[at[2]];
                bits.put(red.bits | (green.bits << red.length) | (blue.bits << (red.length + green.length)),
                         red.length + green.length + blue.length);
                x += 3;
                continue;
            }
            const Code& literal = literals[*at];
            bits.put(literal.bits, literal.length);
            ++x;
        }
    }
    bits.put(literals[256].bits, literals[256].length);
    if (!last) {
        // An empty stored block brings the stream to a byte boundary, where the next band begins.
        bits.put(0, 3);
        std::uint8_t* end = bits.finish();
        const std::uint8_t emptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
        std::memcpy(end, emptyStored, sizeof emptyStored);
        band.size = static_cast<std::size_t>(end + sizeof emptyStored - band.bytes);
    } else {
        band.size = static_cast<std::size_t>(bits.finish() - band.bytes);
    }
    band.adler = adler;
    return band;
}

/// The checksum of two pieces one after the other, from the checksum of each and the second's length.
std::uint32_t joinedAdler(std::uint32_t first, std::uint32_t second, std::size_t secondLength) {
    constexpr std::uint32_t base = 65521;
    const auto remainder = static_cast<std::uint32_t>(secondLength % base);
    std::uint64_t low = (first & 0xFFFF) + (second & 0xFFFF) + base - 1;
    std::uint64_t high = (static_cast<std::uint64_t>(remainder) * (first & 0xFFFF)) % base + (first >> 16) +
                         (second >> 16) + base - remainder;
    low %= base;
    high %= base;
    return static_cast<std::uint32_t>((high << 16) | low);
}

struct CompressedRows {
    kept_memory::Buffer room; ///< holds every band's bytes; not zeroed: only the part written is touched
    std::vector<Band> bands;
};

/// The picture's rows compressed in bands on the worker threads: a large picture is encoded in a fraction
/// of the time one thread takes. Each thread takes the next band that none has taken, so that a thread
/// that starts late or runs slowly leaves its share to the others.
CompressedRows compressRows(const RgbImage& image) {
    constexpr int rowsPerBandAtLeast = 40;
    constexpr int mostBands = 16;
    const int bandCount = std::clamp(image.height() / rowsPerBandAtLeast, 1, mostBands);
    const auto firstRowOf = [&](int index) { return image.height() * index / bandCount; };
    std::vector<std::size_t> offsets(static_cast<std::size_t>(bandCount) + 1, 0);
    for (int index = 0; index < bandCount; ++index)
        offsets[static_cast<std::size_t>(index) + 1] =
            offsets[static_cast<std::size_t>(index)] +
            bandRoom(image, firstRowOf(index + 1) - firstRowOf(index));
    CompressedRows rows{kept_memory::take(offsets.back()),
                        std::vector<Band>(static_cast<std::size_t>(bandCount))};
    std::vector<Band>& bands = rows.bands;
    std::vector<std::exception_ptr> failures(bands.size());
    WorkerThreads::shared().run(bandCount, [&](int index) {
        try {
            bands[static_cast<std::size_t>(index)] =
                compressBand(image, firstRowOf(index), firstRowOf(index + 1), index == bandCount - 1,
                             rows.room.get() + offsets[static_cast<std::size_t>(index)]);
        } catch (...) {
            failures[static_cast<std::size_t>(index)] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return rows;
}

std::uint8_t* putBigEndian(std::uint8_t* out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        *out++ = static_cast<std::uint8_t>(value >> shift);
    return out;
}

/// A whole PNG file as pieces to write one after the other: an 8-bit RGB picture, not interlaced, its
/// data in one chunk.
struct EncodedPng {
    std::vector<std::uint8_t> head; ///< signature, header chunk, the data chunk's start and zlib's header
    CompressedRows rows;
    const std::vector<Band>& bands() const { return rows.bands; }
    std::vector<std::uint8_t> tail; ///< zlib's checksum, the data chunk's check, the end chunk
};

EncodedPng encodePng(const RgbImage& image) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EncodedPng png;
    png.rows = compressRows(image);
    std::size_t dataSize = 2 + 4; // zlib's header and checksum
    std::uint32_t adler = 1;
    const std::size_t stride = static_cast<std::size_t>(image.width()) * 3 + 1;
    for (std::size_t index = 0; index < png.bands().size(); ++index) {
        const Band& band = png.bands()[index];
        dataSize += band.size;
        const int firstRow = image.height() * static_cast<int>(index) / static_cast<int>(png.bands().size());
        const int endRow =
            image.height() * static_cast<int>(index + 1) / static_cast<int>(png.bands().size());
        adler = joinedAdler(adler, band.adler, stride * static_cast<std::size_t>(endRow - firstRow));
    }

    std::uint8_t header[13];
    std::uint8_t* field = putBigEndian(header, static_cast<std::uint32_t>(image.width()));
    field = putBigEndian(field, static_cast<std::uint32_t>(image.height()));
    const std::uint8_t kind[5] = {8, 2, 0, 0, 0}; // 8 bits, RGB, deflate, adaptive filtering, no interlace
    std::memcpy(field, kind, sizeof kind);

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
    out[5] = 0x01; // fastest compression; the check bits make the pair a multiple of 31

    std::uint32_t check = libdeflate_crc32(0, dataStart, 6);
    for (const Band& band : png.bands())
        check = libdeflate_crc32(check, band.bytes, band.size);
    png.tail.resize(4 + 4 + 12);
    out = putBigEndian(png.tail.data(), adler);
    check = libdeflate_crc32(check, png.tail.data(), 4);
    out = putBigEndian(out, check);
    out = putBigEndian(out, 0);
    std::memcpy(out, "IEND", 4);
    putBigEndian(out + 4, libdeflate_crc32(0, out, 4));
    return png;
}

/// The bytes of a piece of the file as the writer takes them.
std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace

void writePngFile(const std::string& path, const RgbImage& image) {
    if (image.width() < 1 || image.height() < 1)
        throw CaptureError("cannot encode the picture for " + path);
    const EncodedPng encoded = encodePng(image);

    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::optional<TemporaryFile> temporary;
    try {
        temporary.emplace(target, capture_exchange::unfinishedCapturePrefixFor(target));
    } catch (const PlatformError& error) {
        throw CaptureError("cannot write in " + folder.string() + ": " +
                           systemErrorText(static_cast<int>(error.code)));
    }
    std::vector<std::string_view> pieces;
    pieces.reserve(encoded.bands().size() + 2);
    pieces.push_back(bytesOf(encoded.head.data(), encoded.head.size()));
    for (const Band& band : encoded.bands())
        pieces.push_back(bytesOf(band.bytes, band.size));
    pieces.push_back(bytesOf(encoded.tail.data(), encoded.tail.size()));
    try {
        temporary->write(pieces);
        temporary->renameIntoPlace();
    } catch (const PlatformError& error) {
        throw CaptureError("cannot write " + path + ": " + systemErrorText(static_cast<int>(error.code)));
    }
}

} // namespace corvane
