/*
 * Checks and decodes UTF-8 text. UTF8Decoder::feed is a byte-at-a-time state machine: a lead byte
 * sets how many continuation bytes follow and the lowest value that length may encode, and the
 * finished value is then checked. firstUTF8Sequence drives a fresh decoder over the start of a
 * text to measure its first sequence. isWellFormedUTF8 skips ASCII runs and hands each other
 * sequence to firstUTF8Sequence. maximalSubpartLength works without the decoder: it checks byte
 * ranges from the lead byte's table to find how many bytes one U+FFFD replaces.
 */
#include "platform/utf8.hpp"

#include <algorithm>

namespace corvane {

bool isASCII(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

UTF8Decoder::Step UTF8Decoder::feed(unsigned char byte) {
    if (remaining_ > 0) {
        // A byte that is not a continuation byte ends the open sequence. Clearing remaining_ lets
        // the same byte be fed again as the start of a new sequence.
        if ((byte & 0xC0) != 0x80) {
            remaining_ = 0;
            return Step::interrupted;
        }
        value_ = (value_ << 6) | (byte & 0x3F);
        if (--remaining_ > 0) {
            return Step::pending;
        }
        // minimum_ rules out overlong forms. For example, C0 80 decodes to 0, below 0x80, so it is
        // invalid as a whole. Leads F5 to F7 are caught here by the 0x10FFFF bound.
        const bool valid =
            value_ >= minimum_ && value_ <= 0x10FFFF && !(value_ >= 0xD800 && value_ <= 0xDFFF);
        return valid ? Step::codePoint : Step::invalid;
    }
    if (byte < 0x80) {
        value_ = byte;
        return Step::codePoint;
    }
    if ((byte & 0xE0) == 0xC0) {
        value_ = byte & 0x1F;
        remaining_ = 1;
        minimum_ = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
        value_ = byte & 0x0F;
        remaining_ = 2;
        minimum_ = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
        value_ = byte & 0x07;
        remaining_ = 3;
        minimum_ = 0x10000;
    } else {
        // This covers continuation bytes with no open sequence, and F8 to FF.
        return Step::invalid;
    }
    return Step::pending;
}

UTF8Sequence firstUTF8Sequence(std::string_view text) {
    UTF8Decoder decoder;
    for (std::size_t index = 0; index < text.size(); ++index) {
        switch (decoder.feed(static_cast<unsigned char>(text[index]))) {
        case UTF8Decoder::Step::pending:
            break;
        case UTF8Decoder::Step::codePoint:
            return {index + 1, true, decoder.codePoint()};
        case UTF8Decoder::Step::invalid:
            return {index + 1, false, 0};
        case UTF8Decoder::Step::interrupted:
            // The interrupting byte is not counted. For "E2 41", E2 is pending and 41 interrupts
            // at index 1, so the length is 1.
            return {index, false, 0};
        }
    }
    // A text that ends inside a sequence is invalid over its whole length.
    return {text.size(), false, 0};
}

// text[0] is read unchecked, so the text must be non-empty. For ED A0 80, high is 9F and A0 fails,
// giving 1. A truncated E0 A0 gives 2.
std::size_t maximalSubpartLength(std::string_view text) {
    // The well-formed sequences: after its lead byte each sequence continues with bytes from 0x80 to
    // 0xBF, except that the second byte is narrowed after E0, ED, F0 and F4 to rule out overlong forms,
    // surrogates and values above U+10FFFF.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 1;
    }
    std::size_t index = 1;
    for (; index < length && index < text.size(); ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        if (byte < low || byte > high) {
            break;
        }
        // Only the second byte has narrowed bounds.
        low = 0x80;
        high = 0xBF;
    }
    return index;
}

bool isWellFormedUTF8(std::string_view text) {
    while (!text.empty()) {
        // Runs of ASCII, most of any text here, are passed over without decoding.
        const auto ascii = std::find_if(text.begin(), text.end(),
                                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        text.remove_prefix(static_cast<std::size_t>(ascii - text.begin()));
        if (text.empty()) {
            break;
        }
        const UTF8Sequence sequence = firstUTF8Sequence(text);
        if (!sequence.valid) {
            return false;
        }
        // The length is at least 1 here, so the loop always advances.
        text.remove_prefix(sequence.length);
    }
    return true;
}

} // namespace corvane
