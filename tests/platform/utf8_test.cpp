/*
 * Checks the UTF-8 helpers: the length and validity firstUTF8Sequence reports for the first
 * sequence of a text, isWellFormedUTF8 over whole texts, the byte-at-a-time UTF8Decoder, and
 * isASCII. For invalid input the table also fixes how many bytes the bad sequence is reported to
 * cover.
 */
#include "platform/utf8.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane {
namespace {

// codePoint is compared only for valid cases, so the invalid ones carry 0.
struct SequenceCase {
    const char* name;
    std::string bytes;
    std::size_t length;
    bool valid;
    char32_t codePoint;
};

TEST(UTF8, FirstSequenceOfEachKind) {
    // For invalid input the length stops where the sequence breaks. "cut by ASCII" is 2 because
    // the 'A' is not part of it, "cut by a new lead" is 1, and "cut by the end" is the 3 bytes
    // present. The F8 and FF leads count one byte, while an F5 lead counts four.
    const std::vector<SequenceCase> cases = {
        {"ASCII", "A!", 1, true, U'A'},
        {"NUL", std::string(1, '\0'), 1, true, 0},
        {"two bytes", "\xC3\xA9x", 2, true, 0xE9},
        {"three bytes", "\xE2\x82\xAC", 3, true, 0x20AC},
        {"four bytes", "\xF0\x9F\x98\x80", 4, true, 0x1F600},
        {"last code point", "\xF4\x8F\xBF\xBF", 4, true, 0x10FFFF},
        {"highest before the surrogates", "\xED\x9F\xBF", 3, true, 0xD7FF},
        {"overlong two bytes", "\xC0\xAF", 2, false, 0},
        {"overlong C1", "\xC1\xBF", 2, false, 0},
        {"overlong three bytes", "\xE0\x80\xAF", 3, false, 0},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 4, false, 0},
        {"high surrogate", "\xED\xA0\x80", 3, false, 0},
        {"low surrogate", "\xED\xBF\xBF", 3, false, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 4, false, 0},
        {"F5 lead", "\xF5\x80\x80\x80", 4, false, 0},
        {"lone continuation", "\x80z", 1, false, 0},
        {"F8 lead", "\xF8\x88\x80\x80\x80", 1, false, 0},
        {"FF", "\xFF", 1, false, 0},
        {"cut by ASCII",
         "\xE2\x82"
         "A",
         2, false, 0},
        {"cut by a new lead", "\xC3\xC3\xA9", 1, false, 0},
        {"cut by the end", "\xF0\x9F\x98", 3, false, 0},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const UTF8Sequence sequence = firstUTF8Sequence(c.bytes);
        EXPECT_EQ(sequence.length, c.length);
        EXPECT_EQ(sequence.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(sequence.codePoint, c.codePoint);
        }
    }
}

TEST(UTF8, WellFormedTexts) {
    EXPECT_TRUE(isWellFormedUTF8(""));
    EXPECT_TRUE(isWellFormedUTF8("plain"));
    EXPECT_TRUE(isWellFormedUTF8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    EXPECT_FALSE(isWellFormedUTF8("caf\xC3"));
    EXPECT_FALSE(isWellFormedUTF8("a\xED\xA0\x80z"));
    EXPECT_FALSE(isWellFormedUTF8("\xC0\x80"));
    EXPECT_FALSE(isWellFormedUTF8("ok\xF4\x90\x80\x80"));
}

TEST(UTF8, DecoderStepsAcrossFeedsAndReportsAnInterruption) {
    UTF8Decoder decoder;
    // A lead byte gives pending until its last continuation byte arrives, which gives codePoint;
    // inSequence is true only in between.
    EXPECT_EQ(decoder.feed(0xE2), UTF8Decoder::Step::pending);
    EXPECT_TRUE(decoder.inSequence());
    EXPECT_EQ(decoder.feed(0x82), UTF8Decoder::Step::pending);
    EXPECT_EQ(decoder.feed(0xAC), UTF8Decoder::Step::codePoint);
    EXPECT_EQ(decoder.codePoint(), 0x20AC);
    EXPECT_FALSE(decoder.inSequence());

    EXPECT_EQ(decoder.feed(0xC3), UTF8Decoder::Step::pending);
    // An ASCII byte inside a sequence ends it as interrupted without being taken, so the same byte
    // has to be fed again to get its code point.
    EXPECT_EQ(decoder.feed('A'), UTF8Decoder::Step::interrupted);
    EXPECT_FALSE(decoder.inSequence());
    EXPECT_EQ(decoder.feed('A'), UTF8Decoder::Step::codePoint);
    EXPECT_EQ(decoder.codePoint(), U'A');

    EXPECT_EQ(decoder.feed(0xF0), UTF8Decoder::Step::pending);
    // reset drops the partial sequence, so the continuation byte 0xBF that follows is invalid on
    // its own.
    decoder.reset();
    EXPECT_FALSE(decoder.inSequence());
    EXPECT_EQ(decoder.feed(0xBF), UTF8Decoder::Step::invalid);
}

TEST(UTF8, ASCIIMeansNoByteAbove7F) {
    EXPECT_TRUE(isASCII(""));
    // NUL and 0x7F both count as ASCII. The explicit length 3 keeps the embedded NUL inside the
    // string.
    EXPECT_TRUE(isASCII(std::string("a\0\x7F", 3)));
    EXPECT_FALSE(isASCII("caf\xC3\xA9"));
    EXPECT_FALSE(isASCII("\x80"));
}

} // namespace
} // namespace corvane
