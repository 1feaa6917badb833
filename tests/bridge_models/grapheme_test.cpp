/*
 * Tests splitting UTF-8 text into user-perceived characters: counting them, cutting a prefix or a
 * suffix of n clusters, and checking that these agree. A combining mark, a regional-indicator
 * pair, CR LF and a ZWJ sequence each form one cluster, while a byte that is not valid UTF-8
 * stands alone. canonicallyEquivalent is also tested: it compares optional texts by normal form.
 */
#include "bridge_models/grapheme.hpp"
#include "bridge_models/unicode_text.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// "e" + combining acute, a flag (two regional indicators), CR LF, a family emoji (ZWJ sequence).
const std::string accented = "e\xCC\x81";
const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
// The test below counts this as 6 clusters: a, the accented e, the flag, CR LF, the family and z.
// The cut tests index into that sequence.
const std::string mixed = "a" + accented + flag + "\r\n" + family + "z";

TEST(GraphemeTest, CountsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::int64_t count;
    };
    // Only CR followed by LF joins, so "\n\r" counts 2 and "\r\r\n" is a lone CR plus CR LF, also
    // 2. Two flags count 2, and every further combining mark stays with its base.
    const Case cases[] = {
        {"", 0},   {"abc", 3},       {"\r\n", 1}, {"\n\r", 2}, {"a\r\nb", 3}, {accented, 1},
        {flag, 1}, {flag + flag, 2}, {family, 1}, {mixed, 6},  {"\r\r\n", 2}, {"e\xCC\x81\xCC\x82", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(graphemeCount(c.text), c.count);
    }
}

TEST(GraphemeTest, PrefixCutsOnClusterBoundaries) {
    EXPECT_EQ(graphemePrefix(mixed, 0), "");
    // A negative count is treated like zero and gives the empty prefix.
    EXPECT_EQ(graphemePrefix(mixed, -1), "");
    EXPECT_EQ(graphemePrefix(mixed, 2), "a" + accented);
    EXPECT_EQ(graphemePrefix(mixed, 3), "a" + accented + flag);
    EXPECT_EQ(graphemePrefix(mixed, 4), "a" + accented + flag + "\r\n");
    EXPECT_EQ(graphemePrefix(mixed, 6), mixed);
    // A count beyond the total returns the whole text rather than failing.
    EXPECT_EQ(graphemePrefix(mixed, 100), mixed);
    // CR LF is never split: the third cluster of "ab\r\ncd" is the two-byte pair.
    EXPECT_EQ(graphemePrefix("ab\r\ncd", 3), "ab\r\n");
    EXPECT_EQ(graphemePrefix("ab\r\ncd", 2), "ab");
}

TEST(GraphemeTest, SuffixKeepsTheLastClusters) {
    EXPECT_EQ(graphemeSuffix(mixed, 0), "");
    EXPECT_EQ(graphemeSuffix(mixed, 1), "z");
    EXPECT_EQ(graphemeSuffix(mixed, 2), family + "z");
    EXPECT_EQ(graphemeSuffix(mixed, 3), "\r\n" + family + "z");
    EXPECT_EQ(graphemeSuffix(mixed, 5), accented + flag + "\r\n" + family + "z");
    EXPECT_EQ(graphemeSuffix(mixed, 6), mixed);
    EXPECT_EQ(graphemeSuffix(mixed, 7), mixed);
    EXPECT_EQ(graphemeSuffix("ab\r\ncd", 3), "\r\ncd");
    EXPECT_EQ(graphemeSuffix("ab\r\ncd", 2), "cd");
    // "\r\n\r\n" holds two clusters, so the last one is the whole final pair.
    EXPECT_EQ(graphemeSuffix("\r\n\r\n", 1), "\r\n");
}

TEST(GraphemeTest, CutsAgreeWithTheCount) {
    const std::string text = mixed + mixed + "plain ascii\r\n" + mixed;
    const std::int64_t count = graphemeCount(text);
    for (std::int64_t n = 0; n <= count; ++n) {
        EXPECT_EQ(graphemeCount(graphemePrefix(text, n)), n);
        EXPECT_EQ(graphemeCount(graphemeSuffix(text, n)), n);
        // The prefix of n clusters joined to the suffix of count - n rebuilds the text exactly.
        // For example, n = 0 gives "" followed by the whole text.
        EXPECT_EQ(graphemePrefix(text, n) + graphemeSuffix(text, count - n), text);
    }
}

TEST(GraphemeTest, IllFormedBytesAreKeptAndCounted) {
    const std::string text = "a\xFF"
                             "b";
    // The ill-formed byte is neither dropped nor replaced. It is one cluster of its own, so "a",
    // the byte and "b" make 3.
    EXPECT_EQ(graphemeCount(text), 3);
    EXPECT_EQ(graphemeSuffix(text, 2), "\xFF"
                                       "b");
    EXPECT_EQ(graphemePrefix(text, 2), "a\xFF");
}

TEST(CanonicalEquivalenceTest, ComparesNormalForms) {
    // The precomposed form and e followed by a combining acute are equal after normalization.
    EXPECT_TRUE(canonicallyEquivalent("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_FALSE(canonicallyEquivalent("cafe", "caf\xC3\xA9"));
    EXPECT_FALSE(canonicallyEquivalent("a\xFF", "a\xFE"));
    // Two absent values are equivalent, but an empty string is not the same as an absent one.
    EXPECT_TRUE(canonicallyEquivalent(std::optional<std::string>(), std::optional<std::string>()));
    EXPECT_FALSE(canonicallyEquivalent(std::optional<std::string>(""), std::optional<std::string>()));
}

} // namespace
} // namespace corvane
