#include "capture/picture_deflate.hpp"

#include "platform/worker_threads.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <libdeflate.h>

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

/// The rows `firstRow` up to `endRow` of the picture, compressed into `room`; `last` marks the picture's
/// last band, whose block is the stream's last.
/// The room a band of `rows` rows may need: at worst every byte a 9-bit literal, then the block's ends and
/// an empty stored block.
std::size_t bandRoom(const RgbImage& image, int rows) {
    const std::size_t rawSize =
        (static_cast<std::size_t>(image.width()) * 3 + 1) * static_cast<std::size_t>(rows);
    return rawSize + rawSize / 8 + 64;
}

CompressedBand compressBand(const RgbImage& image, int firstRow, int endRow, bool last, std::uint8_t* room) {
    const std::size_t stride = static_cast<std::size_t>(image.width()) * 3;
    const std::size_t rowDistance = stride + 1; // the filter byte is part of the stream
    const bool rowsReachable = rowDistance <= 32768;
    const auto& literals = fixedLiteralCodes();
    const auto& lengths = lengthCodes();
    const LengthCode pixelDistance = distanceCode(3);
    const LengthCode rowDistanceCode =
        rowsReachable ? distanceCode(static_cast<int>(rowDistance)) : LengthCode{};

    CompressedBand band;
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

} // namespace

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
                        std::vector<CompressedBand>(static_cast<std::size_t>(bandCount))};
    std::vector<CompressedBand>& bands = rows.bands;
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
    const std::size_t rowSize = static_cast<std::size_t>(image.width()) * 3 + 1;
    for (int index = 0; index < bandCount; ++index)
        rows.adler =
            joinedAdler(rows.adler, bands[static_cast<std::size_t>(index)].adler,
                        rowSize * static_cast<std::size_t>(firstRowOf(index + 1) - firstRowOf(index)));
    return rows;
}

} // namespace corvane
