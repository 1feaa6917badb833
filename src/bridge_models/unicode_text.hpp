#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// Text equality under canonical equivalence: a precomposed letter equals the same letter written
/// with a combining mark. Every record's equality compares its texts this way.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

inline bool canonicallyEquivalent(const std::string& a, const std::string& b) {
    return canonicallyEquivalent(std::string_view(a), std::string_view(b));
}

inline bool canonicallyEquivalent(const char* a, const char* b) {
    return canonicallyEquivalent(std::string_view(a), std::string_view(b));
}

/// canonicallyEquivalent for optional texts: both absent, or both present and equivalent.
bool canonicallyEquivalent(const std::optional<std::string>& a, const std::optional<std::string>& b);

/// The NFC form of a UTF-8 text (invalid sequences become U+FFFD).
std::string nfcNormalized(std::string_view text);

} // namespace corvane
