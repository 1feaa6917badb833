/*
 * Tests JSONScanner against the relay's own parse-then-write path. The scanner marks a value as
 * written exactly when parsing the text and writing it compactly reproduces the same bytes.
 * Separately, the scanner must accept and refuse the same texts as an independent parser. The
 * tests use a fixed table, keys with escapes, object members with any spacing, nesting limits that
 * count empty containers, a generated session listing, and 20000 random texts near the written
 * form. Each helper turns a thrown JSONDecodingError into false or nullopt.
 */
#include "bridge_models/json_scanner.hpp"

#include "bridge_models/json_coding.hpp"
#include "bridge_models/json_value.hpp"
#include "bridge_models/tool_payloads.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

// The default limit for the helpers below, so most checks run at the relay's real nesting limit.
constexpr std::size_t depthLimit = maximumJSONNestingDepth;

/// What the relay writes for a text it parses: the parsed value, numbers read as JSONValue reads
/// them, written compact. Nullopt when the text is no JSON.
std::optional<std::string> writtenAgain(const std::string& text) {
    try {
        // Text that does not parse gives nullopt, which never equals a string. A non-JSON text
        // therefore never counts as written again.
        return WrittenJSON(parseJSONText(text)).text;
    } catch (const JSONDecodingError&) {
        return std::nullopt;
    }
}

/// Whether the scanner finds the text JSON and its bytes in the written form.
bool isTakenWhole(const std::string& text, std::size_t limit = depthLimit) {
    try {
        // value() throws on text that is not JSON. The written flag says whether the bytes are
        // already the compact written form.
        return JSONScanner(text, limit).value().written;
    } catch (const JSONDecodingError&) {
        return false;
    }
}

/// Whether the scanner finds the text JSON, written or not.
bool scans(const std::string& text, std::size_t limit = depthLimit) {
    try {
        (void)JSONScanner(text, limit).value();
        return true;
    } catch (const JSONDecodingError&) {
        return false;
    }
}

bool parses(const std::string& text) {
    // Called with no callback and exceptions off, nlohmann::json::parse returns a discarded value
    // on bad input. That makes it a yes-or-no reference parser.
    return !nlohmann::json::parse(text, nullptr, false).is_discarded();
}

struct Case {
    std::string text;
    bool written;
};

TEST(JSONScannerTest, AValueIsTakenExactlyWhenWritingItsParsedFormGivesItBack) {
    const std::vector<Case> cases = {
        // Structure and literals.
        {"{}", true},
        {"[]", true},
        {R"({"a":1,"b":[true,false,null],"c":{"d":[[]],"e":{}}})", true},
        {"true", true},
        {"null", true},
        {R"({ })", false},
        {R"({"a": 1})", false},
        {"[1, 2]", false},
        {" 1", false},
        {"[1,]", false},
        {R"({"a":1,})", false},
        {R"({"a"})", false},
        {R"({"a":})", false},
        {"[1", false},
        {"tru", false},
        {"nul", false},
        {"nulls", false},
        {"", false},
        // Keys: unique, ascending byte by byte, UTF-8 after ASCII.
        {R"({"":1,"a":2})", true},
        {R"({"A":1,"a":2})", true},
        {R"({"a":1,"aa":2,"ab":3,"b":4})", true},
        {R"({"z":1,"é":2,"☃":3})", true},
        {R"({"é":1,"z":2})", false},
        {R"({"b":1,"a":2})", false},
        {R"({"aa":1,"a":2})", false},
        {R"({"a":1,"a":2})", false},
        {R"({"a":1,"a":1})", false},
        {R"([{"a":1},{"b":{"d":1,"c":2}}])", false},
        {R"({"a":{"z":1},"b":{"a":1}})", true},
        // Strings, escaped as the serializer escapes them.
        {R"("a/b")", true},
        {R"("\\/")", true},
        {R"("\/")", false},
        {"\"é ☃ 𝄞 \x7f\"", true},
        {R"("\"\\\b\f\n\r\t\u0001\u000b\u001f")", true},
        {R"("\u00e9")", false},
        {R"("\u0008")", false},
        {R"("\u0009")", false},
        {R"("\u000a")", false},
        {R"("\u000c")", false},
        {R"("\u000d")", false},
        {R"("\u000B")", false},
        {R"("\u001F")", false},
        {R"("\u007f")", false},
        {R"("\u0020")", false},
        {R"("\ud834\udd1e")", false},
        {R"("\x")", false},
        {"\"a\tb\"", false},
        {"\"a\nb\"", false},
        {R"("open)", false},
        {R"("ends in \)", false},
        {R"("\u00)", false},
        // Long strings, with the byte that matters inside or after a run of plain bytes.
        {R"("0123456789abcdef\n0123456789")", true},
        {R"("01234567\"9abcdef\\/0123456é☃ 𝄞")", true},
        {R"("0123456789abcde\u0001x")", true},
        {R"("0123456789abcde\u0008x")", false},
        {R"("0123456789abcdef\/")", false},
        {"\"012345678\tabcdef\"", false},
        {"\"0123456789abcdefghijklmn\x1f\"", false},
        {R"("0123456789abcdefghijklmnop)", false},
        {R"({"key":"0123456789abcdefghij","kez":"0123456789abcdefghij\""})", true},
        // Integers in 64 bits.
        {"0", true},
        {"-1", true},
        {"[7,-42,1000000]", true},
        {"9223372036854775807", true},
        {"-9223372036854775808", true},
        {"-0", false},
        {"01", false},
        {"-01", false},
        {"+1", false},
        {"9223372036854775808", false},
        {"-9223372036854775809", false},
        {"18446744073709551615", false},
        {"99999999999999999999", false},
        // Doubles in their shortest form; integral ones are integers.
        {"2.5", true},
        {"-2.5", true},
        {"0.1", true},
        {"0.0001", true},
        {"1e-05", true},
        {"1e+20", true},
        {"-1e+20", true},
        {"1.8446744073709552e+19", true},
        {"9.223372036854776e+18", true},
        {"123456789012345.6", true},
        {"5e-324", true},
        {"1.7976931348623157e+308", true},
        {"787000010.25", true},
        {"1.0", false},
        {"7e2", false},
        {"-0.0", false},
        {"2.50", false},
        {"0.10", false},
        {"1e20", false},
        {"1E+20", false},
        {"1e+020", false},
        {"0.00001", false},
        {"100000000000000000000.0", false},
        {"0.30000000000000004", true},
        {"0.3000000000000000444", false},
        {"1e400", false},
        {"-1e400", false},
        {"1e-400", false},
        {".5", false},
        {"1.", false},
        {"1e", false},
        {"1e+", false},
        {"-", false},
        {"NaN", false},
    };
    for (const auto& [text, written] : cases) {
        // Each expectation serves as the reference for the other: the scanner's verdict must match
        // an actual rewrite.
        EXPECT_EQ(isTakenWhole(text), written) << text;
        // Taken exactly when the relay's own writing gives the text back.
        EXPECT_EQ(writtenAgain(text) == text, written) << text;
        // Whatever its form, a text is JSON to the scanner exactly when it is to the parser, but for
        // a number beyond a double's range, which only the parser refuses.
        if (text.find("e400") == std::string::npos) {
            EXPECT_EQ(scans(text), parses(text)) << text;
        }
    }
}

TEST(JSONScannerTest, AKeyWithAnEscapeIsLeftToTheParserThoughItIsWritten) {
    // These keys do come back unchanged from a rewrite, yet the scanner marks them as not written.
    // A false written flag therefore does not prove the text differs from the written form; only a
    // true flag is exact.
    for (const std::string text : {R"({"a\"b":1})", R"({"a\\b":1})", R"({"\n":1})"}) {
        EXPECT_EQ(writtenAgain(text), text);
        EXPECT_FALSE(isTakenWhole(text)) << text;
    }
}

TEST(JSONScannerTest, AnObjectsMembersAreFoundWhereTheyStandWhateverTheirSpacing) {
    struct Member {
        std::string key;
        std::string value;
        bool written;
    };
    // Each member's key is kept raw, with any escapes still in it. value.in(text) gives the exact
    // byte span of the value within the scanned text.
    auto membersOf = [](const std::string& text) {
        std::vector<Member> found;
        JSONScanner(text, depthLimit).members([&](std::string_view key, const ScannedJSONValue& value) {
            found.push_back({std::string(key), std::string(value.in(text)), value.written});
        });
        return found;
    };
    // The "]" inside the string does not close the array, so the first value's span covers the
    // whole nested array.
    const auto compact = membersOf(R"({"data":[1,{"a":"]"}],"ok":true})");
    ASSERT_EQ(compact.size(), 2u);
    EXPECT_EQ(compact[0].key, "data");
    EXPECT_EQ(compact[0].value, R"([1,{"a":"]"}])");
    EXPECT_TRUE(compact[0].written);
    EXPECT_EQ(compact[1].value, "true");

    const auto spaced = membersOf(" {\n \"ok\" : true , \"d\\u0061ta\":[1, 2],\"x\":7.0 }\t");
    ASSERT_EQ(spaced.size(), 3u);
    EXPECT_EQ(spaced[0].value, "true");
    EXPECT_TRUE(spaced[0].written);
    EXPECT_EQ(JSONScanner::unescapedKey(spaced[1].key), "data");
    EXPECT_EQ(spaced[1].value, "[1, 2]");
    EXPECT_FALSE(spaced[1].written);
    EXPECT_FALSE(spaced[2].written);

    EXPECT_TRUE(membersOf("{}").empty());
    // members needs exactly one object. A non-object, trailing text, a trailing comma, a missing
    // colon, an unclosed brace and empty input all throw.
    for (const std::string text : {"[]", "1", R"({"a":1} 2)", R"({"a":1,})", R"({"a" 1})", "{", ""}) {
        EXPECT_THROW(membersOf(text), JSONDecodingError) << text;
    }
}

TEST(JSONScannerTest, NestingBeyondTheLimitIsRefusedCountingEmptyContainers) {
    // Wraps inner in depth arrays, so nested(3, "1") is "[[[1]]]".
    auto nested = [](std::size_t depth, const std::string& inner) {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    EXPECT_TRUE(scans(nested(3, "1"), 3));
    EXPECT_FALSE(scans(nested(4, "1"), 3));
    // An empty container counts as a level: nested(2, "[]") is 3 deep and passes at 3, while
    // nested(3, "{}") and nested(3, "[ ]") are 4 deep and fail.
    EXPECT_TRUE(scans(nested(2, "[]"), 3));
    EXPECT_FALSE(scans(nested(3, "{}"), 3));
    EXPECT_FALSE(scans(nested(3, "[ ]"), 3));
    // A limit of 0 allows only a scalar; even an empty array needs level 1.
    EXPECT_TRUE(scans("1", 0));
    EXPECT_FALSE(scans("[]", 0));
    // Brackets inside strings do not count.
    const std::pair<std::string, std::size_t> depths[] = {
        {"7", 0},
        {R"({"a":[{"b":[]}],"c":{}})", 4},
        {R"(["[[[{{{", "\"[["])", 1},
        {std::string(600, '[') + std::string(600, ']'), 600},
    };
    // Each text scans at its stated depth and fails one level lower, so the stated depth is exact.
    // This includes the 600-deep array.
    for (const auto& [text, depth] : depths) {
        EXPECT_TRUE(scans(text, depth)) << text.substr(0, 40);
        if (depth > 0) {
            EXPECT_FALSE(scans(text, depth - 1)) << text.substr(0, 40);
        }
    }
    // At the default limit a nested value is still written whole; one level more is refused.
    EXPECT_TRUE(isTakenWhole(nested(depthLimit, "1")));
    EXPECT_FALSE(scans(nested(depthLimit + 1, "1")));
    // An object's members count the object itself.
    EXPECT_NO_THROW(JSONScanner(R"({"a":[[1]]})", 3).members([](auto, auto) {}));
    EXPECT_THROW(JSONScanner(R"({"a":[[[1]]]})", 3).members([](auto, auto) {}), JSONDecodingError);
}

TEST(JSONScannerTest, ATabListingAsTheApplicationWritesItIsTakenWhole) {
    std::vector<TerminalSession> sessions;
    // The titles cover a quote and a backslash, a tab and byte 0x01 that need escapes, an empty
    // title, and a non-BMP character followed by a raw DEL.
    const std::vector<std::string> titles = {"bash — ~/src/project — 80×24", R"(vim "notes/a\b.txt")",
                                             "tab\tand\x01 control", "", "𝄞 \x7f"};
    // Dates of whole seconds among them: a reader takes such a number for an integer, and the
    // writer writes it as one.
    const std::vector<double> seconds = {787000000.5, 787000010.25, 818857165, 0.1, -1.5, 1e-05, 787000001.125, 0};
    // Thirty sessions cycle through the titles and seconds, so every pairing of escape and number
    // shape appears several times.
    for (std::size_t index = 0; index < 30; ++index) {
        TerminalSession session;
        session.sessionId = UUID::random();
        session.registryGeneration = UUID::random();
        session.tty = "/dev/pts/" + std::to_string(index);
        // Index 0 gives -40 and index 29 gives 29000047, so both negative and larger integers
        // appear.
        session.windowId = std::int64_t(index) * 1000003 - 40;
        session.tabIndex = std::int64_t(index);
        session.title = titles[index % titles.size()];
        session.busy = index % 2 == 0;
        session.firstSeenAt = *dateFromSecondsSinceReferenceDate(seconds[index % seconds.size()]);
        // Scaling the next entry by 3 gives different numbers, for example 787000010.25 × 3 =
        // 2361000030.75.
        session.lastSeenAt = *dateFromSecondsSinceReferenceDate(seconds[(index + 1) % seconds.size()] * 3);
        // Only every third session sets lastRequestAt; the rest leave it empty, so the optional
        // member is tested both present and absent.
        if (index % 3 == 0) {
            session.lastRequestAt = dateFromSecondsSinceReferenceDate(seconds[(index + 2) % seconds.size()]);
        }
        sessions.push_back(session);
    }
    const std::string text =
        encodeJSONText(SessionsPayload(std::move(sessions)), DateForm::secondsSinceReferenceDate);
    // The encoder's own output must be taken whole, and a parse-and-write round trip must
    // reproduce it byte for byte.
    EXPECT_TRUE(isTakenWhole(text)) << text;
    EXPECT_EQ(writtenAgain(text), text);
}

/// Random texts near the written form: members in any order, repeated keys, numbers and strings in
/// many spellings, now and then a space.
class NearlyWrittenText {
public:
    // Seeding the engine makes the sequence of texts the same on every run.
    explicit NearlyWrittenText(unsigned seed) : random_(seed) {}

    std::string next() {
        std::string text;
        value(text, 0);
        return text;
    }

private:
    // Uniform in [0, count - 1]. Every call site passes a count of at least 1.
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

    void space(std::string& text) {
        // About one call in 40 adds a whitespace byte, so most texts stay compact but some are
        // not.
        if (pick(40) == 0) {
            text += " \n\t\r"[pick(4)];
        }
    }

    void value(std::string& text, int depth) {
        static const std::vector<std::string> numbers = {
            "0", "-0", "1", "-1", "42", "7.0", "7e2", "2.5", "-2.5", "0.1", "1e-05", "0.00001", "1e+20",
            "1e20", "1E+20", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
            "18446744073709551615", "1.8446744073709552e+19", "787000010.25", "5e-324", "1e400", "0.5e1",
            "3.14159", "3.141590", "-0.0"};
        static const std::vector<std::string> strings = {
            R"("")", R"("a")", R"("/dev/pts/3")", R"("a\/b")", R"("\\/")", R"("\"q\"")", R"("tab\t")",
            R"("\u0001")", R"("\u0008")", R"("\u001F")", R"("\u00e9")", "\"é☃\"", R"("\ud834\udd1e")",
            "\"𝄞\"", R"("\u007f")", "\"\x7f\"", "\"bash — ~/src/project-12 — 80×24\"",
            R"("6F9619FF-8B86-D011-B42D-00C04FC964FF\n")", R"("0123456789abcdef\u000a")"};
        static const std::vector<std::string> keys = {"a", "b", "ab", "B", "", "é", "z", "sessionId", "tty"};
        // Beyond depth 4 only the scalar kinds 0–3 are drawn, which ends the nesting. Kind 3 also
        // draws a number, so numbers come up twice as often as other scalars.
        const std::size_t kind = depth > 4 ? pick(4) : pick(6);
        if (kind == 0) {
            text += numbers[pick(numbers.size())];
        } else if (kind == 1) {
            text += strings[pick(strings.size())];
        } else if (kind == 2) {
            text += std::vector<std::string>{"true", "false", "null"}[pick(3)];
        } else if (kind == 3) {
            text += numbers[pick(numbers.size())];
        } else if (kind == 4) {
            text += '[';
            const std::size_t count = pick(4);
            for (std::size_t index = 0; index < count; ++index) {
                if (index > 0) {
                    text += ',';
                }
                space(text);
                value(text, depth + 1);
            }
            text += ']';
        } else {
            // The keys are shuffled, cut to 0–3 of them and sorted half the time, so ascending
            // order is common. One object in eight repeats its first key, which produces
            // duplicates.
            std::vector<std::string> members(keys);
            std::shuffle(members.begin(), members.end(), random_);
            members.resize(pick(4));
            if (pick(2) == 0) {
                std::sort(members.begin(), members.end());
            }
            if (!members.empty() && pick(8) == 0) {
                members.push_back(members.front());
            }
            text += '{';
            for (std::size_t index = 0; index < members.size(); ++index) {
                if (index > 0) {
                    text += ',';
                }
                // Keys are written without escaping, and none of them needs any.
                text += '"' + members[index] + '"';
                space(text);
                text += ':';
                value(text, depth + 1);
            }
            space(text);
            text += '}';
        }
    }

    std::mt19937 random_;
};

TEST(JSONScannerTest, RandomTextsAreTakenExactlyWhenWritingThemAgainGivesThemBack) {
    // With a fixed seed, a failing text can be reproduced.
    NearlyWrittenText texts(20261213);
    std::size_t taken = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string text = texts.next();
        const bool written = writtenAgain(text) == text;
        ASSERT_EQ(isTakenWhole(text), written) << text;
        // Every generated text is syntactically JSON, including out-of-range numbers, so scanning
        // must always succeed. ASSERT stops at the first mismatch and prints the text.
        ASSERT_TRUE(scans(text)) << text;
        taken += written ? 1 : 0;
    }
    // Both outcomes are common enough for the comparison to mean something.
    EXPECT_GT(taken, 2000u);
    EXPECT_LT(taken, 18000u);
}

} // namespace
} // namespace corvane
