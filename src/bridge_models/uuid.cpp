/*
 * Generates, parses, prints and hashes 16-byte UUIDs. `random` fills the bytes from a per-thread
 * random device and stamps the version and variant bits. `parse` accepts exactly 36 characters,
 * with hyphens at offsets 8, 13, 18 and 23 and pairs of hex digits everywhere else, in either
 * case. `writeText` prints upper-case hex with a hyphen before bytes 4, 6, 8 and 10, so parsing
 * its output gives back the same bytes.
 */
#include "bridge_models/uuid.hpp"

#include <random>

namespace corvane {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isHyphenPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

} // namespace

UUID UUID::random() {
    thread_local std::random_device device;
    Bytes bytes;
    // Each draw supplies a 32-bit word, spread over four bytes with the low byte first; four draws
    // fill all 16 bytes.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const auto word = static_cast<std::uint32_t>(device());
        for (std::size_t j = 0; j < 4; ++j) {
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t byteIndex = 0;
    // `i` steps by 2 over a digit pair and by 1 over a hyphen, so 32 digits and 4 hyphens fill
    // exactly 16 bytes.
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        // Every group has an even length, so a pair never starts on the last character and `text[i
        // + 1]` stays within the 36.
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || isHyphenPosition(i + 1)) {
            return std::nullopt;
        }
        // For example, "Af" gives 10 * 16 + 15 = 175.
        bytes[byteIndex++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    // Sized to `textLength` first, because `writeText` fills the buffer in place and writes no
    // terminator.
    std::string text(textLength, '\0');
    writeText(text.data());
    return text;
}

void UUID::writeText(char* text) const {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            *text++ = '-';
        }
        *text++ = digits[bytes_[i] >> 4];
        *text++ = digits[bytes_[i] & 0x0F];
    }
}

} // namespace corvane

// Packs bytes 0–7 and 8–15 into two big-endian 64-bit words and multiplies the second before the
// XOR, so the two halves do not simply cancel each other.
std::size_t std::hash<corvane::UUID>::operator()(const corvane::UUID& uuid) const noexcept {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        high = (high << 8) | uuid.bytes()[i];
        low = (low << 8) | uuid.bytes()[i + 8];
    }
    return std::hash<std::uint64_t>{}(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
