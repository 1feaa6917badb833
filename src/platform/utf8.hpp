#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

/// Whether every byte of `text` is below 0x80.
bool isASCII(std::string_view text);

/// The bytes of `word` (eight bytes of text loaded as one number) equal to `byte`, flagged by their
/// high bit. A flag may only be false above a true one, so the lowest flag and whether there is any
/// are always right.
constexpr std::uint64_t bytesEqualTo(std::uint64_t word, unsigned char byte) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const std::uint64_t zeroWhereEqual = word ^ (ones * byte);
    return (zeroWhereEqual - ones) & ~zeroWhereEqual & highs;
}

/// Decodes UTF-8 one byte at a time. A lead byte fixes the length of its sequence; a complete
/// sequence whose value is an overlong form, a surrogate or above U+10FFFF is invalid as a whole, and
/// so is a byte that cannot start a sequence.
class UTF8Decoder {
public:
    enum class Step {
        /// The byte began or continued a sequence that needs more bytes.
        pending,
        /// The byte completed a valid sequence: codePoint() holds its value.
        codePoint,
        /// The byte completed an invalid sequence, or is a lone byte that cannot start one.
        invalid,
        /// The byte is not a continuation byte: the open sequence is cut short and the byte was not
        /// taken; feed it again.
        interrupted,
    };

    Step feed(unsigned char byte);
    /// Whether a sequence was begun and not yet completed.
    bool inSequence() const { return remaining_ > 0; }
    /// Drops a sequence that was begun.
    void reset() { remaining_ = 0; }
    char32_t codePoint() const { return value_; }

private:
    char32_t value_ = 0;
    char32_t minimum_ = 0;
    int remaining_ = 0;
};

/// The sequence at the start of a non-empty text: its length in bytes (at least 1), whether it is
/// valid, and its value when it is.
struct UTF8Sequence {
    std::size_t length = 0;
    bool valid = false;
    char32_t codePoint = 0;
};

UTF8Sequence firstUTF8Sequence(std::string_view text);

/// For a non-empty text that does not start with a valid sequence: the length of its maximal subpart,
/// the longest prefix that begins a well-formed sequence, or 1 when no sequence can begin with its
/// first byte. A text is made well-formed by putting one U+FFFD in place of each maximal subpart.
std::size_t maximalSubpartLength(std::string_view text);

/// Whether `text` is entirely well-formed UTF-8.
bool isWellFormedUTF8(std::string_view text);

} // namespace corvane
