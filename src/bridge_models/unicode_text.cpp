/*
 * Compares texts under canonical equivalence through ICU's NFC normaliser. Shortcuts skip
 * normalisation for equal, ASCII or malformed input.
 */
#include "bridge_models/unicode_text.hpp"

#include "platform/utf8.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace corvane {

std::string nfcNormalized(std::string_view text) {
    // ASCII text is already in NFC, so it is returned without calling ICU.
    if (isASCII(text)) {
        return std::string(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // If ICU cannot supply the normaliser, or normalising fails, the input comes back unchanged
    // instead of raising an error.
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString normalized = normalizer->normalize(source, status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    // Two different ASCII texts cannot be equivalent. Malformed UTF-8 is matched only byte for
    // byte, so two different invalid texts never compare equal just because both normalise to
    // U+FFFD.
    if ((isASCII(a) && isASCII(b)) || !isWellFormedUTF8(a) || !isWellFormedUTF8(b)) {
        return false;
    }
    return nfcNormalized(a) == nfcNormalized(b);
}

bool canonicallyEquivalent(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // Two absent values are equivalent; one absent and one present are not.
    return !a.has_value() || canonicallyEquivalent(*a, *b);
}

} // namespace corvane
