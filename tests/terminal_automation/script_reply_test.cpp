/*
 * Tests that validUTF8 keeps well-formed UTF-8 and replaces every invalid byte with U+FFFD.
 */
#include "terminal_automation/script_reply.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(ValidUTF8, KeepsWellFormedTextAndReplacesEachBadByte) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // UTF-8 encoding of U+FFFD, the replacement character.
    const std::string replacement = "\xEF\xBF\xBD";
    // Invalid sequences get one replacement per byte, not one per sequence: the truncated
    // three-byte prefix gives two and the surrogate gives three.
    const std::vector<Case> cases = {
        {"well formed", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"lone continuation", "a\x80z", "a" + replacement + "z"},
        {"truncated at the end", "ab\xE2\x82", "ab" + replacement + replacement},
        {"cut by ASCII",
         "\xC3"
         "A",
         replacement + "A"},
        {"overlong", "\xC0\xAF", replacement + replacement},
        {"surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        {"above U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validUTF8(c.text), c.expected);
    }
}

} // namespace
} // namespace corvane
