#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

/// The kept tail of a text, the character count of the whole text and that of the tail, counted once
/// here so that no later step counts the text again.
struct LimitedOutput {
    std::string text;
    std::int64_t originalCharacterCount = 0;
    std::int64_t characterCount = 0;

    /// True when fewer characters were kept than the text had.
    bool truncated() const;

    friend bool operator==(const LimitedOutput&, const LimitedOutput&) = default;
};

/// Keeps the last characters (extended grapheme clusters) of a text.
class OutputLimiter {
public:
    OutputLimiter() = delete;

    /// The last `maximumCharacters` characters of `text` (none for a negative maximum), never cut
    /// inside a character.
    static LimitedOutput suffix(std::string_view text, std::int64_t maximumCharacters);
};

} // namespace corvane
