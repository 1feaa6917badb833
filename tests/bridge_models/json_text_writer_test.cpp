/*
 * Checks that the JSON text writer produces exactly the bytes that the nlohmann::json library's
 * own dump produces, for strings (ill-formed UTF-8 and escaped slashes among them), numbers,
 * parsed trees, indented layouts and session listings. Expected texts are built without the
 * writer: either by libraryDump, or by expectedText, which assembles a session member by member in
 * a std::map so the keys come out in ascending order. Numbers are the one place where the writer
 * may write fewer characters than the library, as long as its text reads back to the same double.
 * Random inputs come from generators with fixed seeds, so every run checks the same texts.
 */
#include "bridge_models/json_coding.hpp"
#include "bridge_models/json_value.hpp"
#include "bridge_models/model_samples.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/tool_payloads.hpp"
#include "platform/utf8.hpp"

#include <bit>
#include <cmath>
#include <random>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string>
#include <vector>

// Written text must be byte for byte what is expected of it, the library's layout and string escapes
// and records' keys in ascending order: readers compare it, and the relay passes the payload on without
// reading it again.

namespace corvane {
namespace {

using namespace test;

// Inputs reused by several tests: empty text, quotes, backslashes, a slash with "</script>",
// multibyte characters, control bytes, DEL, and byte runs that are not well-formed UTF-8, as their
// labels say. The NUL text gives its length, 12, explicitly, because the const char* constructor
// would stop at the embedded NUL and drop " inside".
const std::vector<std::string> awkwardTexts = {
    "",
    "plain",
    R"(say "hi")",
    R"(C:\path\ and \\ two)",
    "a/b </script>",
    "zsh — 80×24 é 日本語 😀",
    std::string("nul \0 inside", 12),
    "\x01\x08\x09\x0A\x0B\x0C\x0D\x1B\x1F end",
    "delete \x7F stays",
    "lone \xFF byte",
    "cut \xE6\x97",
    "overlong \xC0\xAF",
    "surrogate \xED\xA0\x80 half",
    "beyond \xF4\x90\x80\x80 range",
    "mixed \xFF\"\\\n",
};

/// The text the JSON library itself gives a value: an expectation the writer does not compute.
std::string libraryDump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JSONTextWriter, WritesEveryTextAsTheDumpedTree) {
    for (const std::string& text : awkwardTexts) {
        // Streaming the text into the failure message names the input that failed.
        EXPECT_EQ(encodeJSONText(text), libraryDump(nlohmann::json(text))) << text;
    }
}

/// `text` with a backslash before each "/".
std::string withEscapedSlashes(std::string_view text) {
    // Builds the input whose library dump stands for the expected output of
    // stringWithEscapedSlashes, since the library itself never puts a backslash before a slash.
    // For example, "a/b" becomes the four characters a, backslash, slash, b.
    std::string escaped;
    for (const char c : text) {
        if (c == '/') {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    return escaped;
}

TEST(JSONTextWriter, ReplacesInvalidUTF8AndEscapesSlashesAsTheLibraryWritesIt) {
    // Random texts of bytes that make every kind of sequence, cut and broken ones most of all: the
    // leads whose second byte is narrowed, continuation bytes, bytes no sequence can hold, and the
    // bytes that are escaped.
    const std::string alphabet = std::string("a/\"\\\n\x01\x7F", 7) +
                                 "\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE1\xED\xEF\xF0\xF3\xF4\xF5\xFF";
    // A fixed seed makes the 100000 generated texts the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(26);
    std::vector<std::string> texts = awkwardTexts;
    for (int count = 0; count < 100000; ++count) {
        // Each text is 0 to 23 bytes long; the placeholder spaces are all overwritten below.
        std::string text(random() % 24, ' ');
        for (char& c : text) {
            // About one byte in four is drawn from the alphabet and the rest from "xyz/". The
            // index stays below 4, so the terminating NUL is never picked. Awkward bytes therefore
            // sit among ordinary ones, and slashes are frequent.
            c = random() % 4 == 0 ? alphabet[random() % alphabet.size()] : "xyz/"[random() % 4];
        }
        texts.push_back(std::move(text));
    }
    for (const std::string& text : texts) {
        std::string written;
        // A fresh writer per call appends to its own empty string. The date form is only a
        // constructor argument here, since no date is written.
        JSONTextWriter(written, DateForm::secondsSinceReferenceDate).string(text);
        ASSERT_EQ(written, libraryDump(nlohmann::json(text))) << nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
        std::string escaped;
        JSONTextWriter(escaped, DateForm::secondsSinceReferenceDate).stringWithEscapedSlashes(text);
        // Slashes are inserted before dumping, so an invalid byte next to a slash is replaced the
        // same way in both texts.
        ASSERT_EQ(escaped, libraryDump(nlohmann::json(withEscapedSlashes(text))))
            << nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    }
}

TEST(JSONTextWriter, WrittenTextAsAStringIsTheStringWithEscapedSlashesOfWellFormedText) {
    // The check of the bytes is left out, not the escapes: control characters, quotation marks,
    // backslashes and slashes are escaped as for any string.
    std::vector<std::string> texts = {
        R"({"data":{"title":"bash — ~/src 80×24 \"q\" \\ \u001b 😀"},"ok":true,"warnings":[]})",
        "{\"a\":\"\x7F/\u00e9\"}",
        std::string("raw \x01 control \n and \0 nul", 25),
    };
    // Only well-formed texts qualify, because writtenTextAsString leaves out the UTF-8 check and
    // the equivalence is claimed only for well-formed text.
    for (const std::string& text : awkwardTexts) {
        if (isWellFormedUTF8(text)) {
            texts.push_back(text);
        }
    }
    for (const std::string& text : texts) {
        // Guards the hand-written texts too, so a typo that breaks UTF-8 fails here rather than as
        // a puzzling mismatch below.
        ASSERT_TRUE(isWellFormedUTF8(text)) << text;
        std::string written;
        JSONTextWriter(written, DateForm::secondsSinceReferenceDate).writtenTextAsString(text);
        std::string escaped;
        JSONTextWriter(escaped, DateForm::secondsSinceReferenceDate).stringWithEscapedSlashes(text);
        EXPECT_EQ(written, escaped) << text;
    }
}

TEST(JSONTextWriter, WritesEveryNumberAsTheDumpedTree) {
    // Covers signed zero, a fraction with no exact binary form, values at the border between plain
    // and exponent layout (1e15, 1e16, 1e21), 7e22, the largest and smallest doubles, NaN and both
    // infinities.
    const std::vector<double> reals = {0.0,
                                       -0.0,
                                       1.0,
                                       -1.5,
                                       0.1,
                                       1e-5,
                                       123456789.123456,
                                       700000200.000042,
                                       -978307200.5,
                                       1e15,
                                       1e16,
                                       1e21,
                                       7e22,
                                       std::numeric_limits<double>::max(),
                                       std::numeric_limits<double>::denorm_min(),
                                       std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity()};
    for (const double real : reals) {
        // The expectation is jsonText of the same double held in a library tree, so the direct
        // writer and the tree path must agree, NaN and infinities included.
        EXPECT_EQ(encodeJSONText(real), jsonText(nlohmann::json(real))) << real;
    }
}

TEST(JSONTextWriter, WritesANumberInItsShortestFormLaidOutAsTheLibraryLaysItOut) {
    // The library's own conversion finds the shortest digits for most numbers and a digit more for a
    // few (7e22), and not always the nearest of them; the writer always finds the shortest and
    // nearest, in the same layout, and writes a whole number that 64 bits hold as an integer.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0"},            {-0.0, "0"},           {100.0, "100"},         {0.25, "0.25"},
        {1e-5, "1e-05"},       {1e-4, "0.0001"},      {1e15, "1000000000000000"}, {1e14, "100000000000000"},
        {818857165.0, "818857165"}, {-9223372036854775808.0, "-9223372036854775808"},
        {9223372036854775808.0, "9.223372036854776e+18"}, {1e19, "1e+19"},
        {7e22, "7e+22"},       {-1.5e300, "-1.5e+300"}, {5e-324, "5e-324"}, {787000000.25, "787000000.25"},
        {1.8446744073709552e19, "1.8446744073709552e+19"},
    };
    // Worked cases: -0.0 is written "0", as a whole number that fits 64 bits. 1e-5 takes the
    // library's two-digit exponent "1e-05", while 1e-4 stays positional. -2^63 fits int64 and is
    // written in full, but 2^63 does not and becomes "9.223372036854776e+18". 1e19 and 2^64 are
    // likewise beyond int64 and are written as doubles.
    for (const auto& [real, text] : cases) {
        EXPECT_EQ(encodeJSONText(real), text);
    }
    // Doubles of every magnitude, from their bits, and dates as seconds with microseconds.
    std::mt19937_64 random(20261213);
    // Counts the values whose text differs from the library's; each such text must be no longer
    // than the library's.
    std::size_t shorter = 0;
    for (int round = 0; round < 200000; ++round) {
        // Even rounds reinterpret 64 random bits as a double, reaching every exponent and sign.
        // Odd rounds make 700000000 plus up to 400000000 seconds with six decimals, the shape of a
        // date with microseconds.
        const double real = round % 2 == 0 ? std::bit_cast<double>(random())
                                           : 700000000.0 + static_cast<double>(random() % 400000000000000) / 1e6;
        // Random bits can form NaN or an infinity, which have no number text to read back.
        if (!std::isfinite(real)) {
            continue;
        }
        const std::string written = encodeJSONText(real);
        const std::string library = libraryDump(nlohmann::json(real));
        // The written text must read back to the very same double. A -0.0 written as "0" reads
        // back as 0.0, which compares equal to -0.0.
        ASSERT_EQ(nlohmann::json::parse(written).get<double>(), real) << written;
        if (written != library) {
            ASSERT_LE(written.size(), library.size()) << written << " " << library;
            ++shorter;
        }
    }
    // Differences are allowed but must stay rare: fewer than 2000, which is 1% of the 200000
    // rounds.
    EXPECT_LT(shorter, 2000u);
    for (const std::int64_t integer :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{4711}, std::numeric_limits<std::int64_t>::min(),
          std::numeric_limits<std::int64_t>::max()}) {
        // Integers are written as the library writes them, including both int64 extremes.
        EXPECT_EQ(encodeJSONText(integer), libraryDump(nlohmann::json(integer)));
    }
    // Other integer widths keep their full value: the unsigned 32-bit maximum stays positive and
    // the 32-bit minimum keeps its sign.
    EXPECT_EQ(encodeJSONText(std::numeric_limits<std::uint32_t>::max()), "4294967295");
    EXPECT_EQ(encodeJSONText(std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

/// Sessions whose every text and number is awkward in its own way.
std::vector<TerminalSession> awkwardSessions() {
    // Gives one session per awkward text, used as both tty and title. The other members cycle
    // through edge values. windowId alternates between int64 max and -7, and windowIndex is int64
    // min. The dates lie before the reference date or carry 999999 microseconds. lastRequestAt is
    // present only on odd indexes. busy, selected, bridgeCreated, permission and validity vary
    // with the index modulo 3, 2, 4, 2 and 5.
    std::vector<TerminalSession> sessions;
    for (std::size_t index = 0; index < awkwardTexts.size(); ++index) {
        const std::string& text = awkwardTexts[index];
        TerminalTabSnapshot tab(text, index % 2 ? std::numeric_limits<std::int64_t>::max() : -7,
                                std::numeric_limits<std::int64_t>::min(), static_cast<std::int64_t>(index),
                                text, index % 3 == 0, index % 2 == 1);
        sessions.emplace_back(UUID::random(), UUID::random(), tab,
                              index % 2 ? SessionPermission::readOnly : SessionPermission::managed,
                              index % 4 == 0, dateAt(-100, 1),
                              dateAt(900000000 + static_cast<std::int64_t>(index), 999999),
                              index % 2 ? std::optional(dateAt(0)) : std::nullopt,
                              index % 5 == 0 ? SessionValidity::stale : SessionValidity::valid);
    }
    return sessions;
}

/// The compact text a session is expected as, put together member by member apart from the writer's
/// records: the keys in ascending order, an absent date left out, texts and integers as the library
/// writes them, and each date as it is written on its own.
std::string expectedText(const TerminalSession& session, DateForm form) {
    const auto text = [](std::string_view value) { return libraryDump(nlohmann::json(std::string(value))); };
    const auto date = [form](Date value) { return encodeJSONText(value, form); };
    // std::map iterates keys in ascending byte order, which is the order the writer must produce,
    // so the expectation never relies on the writer's own sorting.
    std::map<std::string, std::string> members = {
        {"bridgeCreated", session.bridgeCreated ? "true" : "false"},
        {"busy", session.busy ? "true" : "false"},
        {"firstSeenAt", date(session.firstSeenAt)},
        {"lastSeenAt", date(session.lastSeenAt)},
        {"permission", text(rawValue(session.permission))},
        {"registryGeneration", text(session.registryGeneration.uuidString())},
        {"selected", session.selected ? "true" : "false"},
        {"sessionId", text(session.sessionId.uuidString())},
        {"tabIndex", libraryDump(session.tabIndex)},
        {"title", text(session.title)},
        {"tty", text(session.tty)},
        {"validity", text(rawValue(session.validity))},
        {"windowId", libraryDump(session.windowId)},
        {"windowIndex", libraryDump(session.windowIndex)},
    };
    // An absent lastRequestAt is left out rather than written as null. When present, the map
    // places it between firstSeenAt and lastSeenAt, because 'R' sorts before 'S'.
    if (session.lastRequestAt) {
        members["lastRequestAt"] = date(*session.lastRequestAt);
    }
    std::string written;
    for (const auto& [key, value] : members) {
        // The first member opens the brace and every later one is preceded by a comma, giving
        // {"a":1,"b":2} form with no spaces.
        written += (written.empty() ? "{\"" : ",\"") + key + "\":" + value;
    }
    return written + "}";
}

std::string expectedText(const SessionsPayload& payload, DateForm form) {
    std::string sessions;
    for (const TerminalSession& session : payload.sessions) {
        // Sessions are joined with commas; an empty list gives {"sessions":[]}.
        sessions += (sessions.empty() ? "" : ",") + expectedText(session, form);
    }
    return R"({"sessions":[)" + sessions + "]}";
}

TEST(JSONTextWriter, WritesTabListingsMemberByMemberInBothDateForms) {
    const SessionsPayload payload(awkwardSessions());
    // Both date forms are checked because dates are the members whose text depends on the form.
    // The single-session payload wraps the same member text under the key "session".
    for (const DateForm form : {DateForm::secondsSinceReferenceDate, DateForm::iso8601}) {
        EXPECT_EQ(encodeJSONText(payload, form), expectedText(payload, form));
        EXPECT_EQ(encodeJSONText(SessionPayload(payload.sessions.back()), form),
                  R"({"session":)" + expectedText(payload.sessions.back(), form) + "}");
    }
    // No form argument is given, so the default is used; an empty list has no dates, so the form
    // does not matter here.
    EXPECT_EQ(encodeJSONText(SessionsPayload({})), R"({"sessions":[]})");
}

TEST(JSONTextWriter, PinsTheTextOfATabListing) {
    // Starts from the sample session so most values are fixed, then overrides the title with every
    // kind of escape and windowId with int64 max.
    TerminalSession quoted = sampleSession(dateAt(700000200, 42));
    quoted.title = "\"vim\" \\ a/b\n\x01\xC3\xA9";
    quoted.windowId = std::numeric_limits<std::int64_t>::max();
    TerminalSession plain(
        uuid("00000000-0000-4000-8000-000000000001"), uuid("FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"),
        TerminalTabSnapshot("/dev/pts/3", -1, 0, 1, "", false, true), SessionPermission::managed, false,
        dateAt(0), dateAt(-1, 500000), std::nullopt, SessionValidity::stale);
    const SessionsPayload payload({quoted, plain});
    // Worked values: dateAt(700000000, 123456) is written 700000000.123456, dateAt(-1, 500000) is
    // -0.5, and dateAt(0) is 0 with no fraction. In the title, the quote, backslash, newline and
    // 0x01 are escaped, while the slash and the two-byte character stay as they are. UUIDs are
    // upper case, and the second session's absent lastRequestAt is left out.
    const std::string expected =
        R"({"sessions":[{"bridgeCreated":true,"busy":true,"firstSeenAt":700000000.123456,)"
        R"("lastRequestAt":700000200.000042,"lastSeenAt":700000100.654321,"permission":"readOnly",)"
        R"("registryGeneration":"0F1E2D3C-4B5A-4978-8A9B-0C1D2E3F4051","selected":false,)"
        R"("sessionId":"1E2D3C4B-5A69-4788-9A0B-1C2D3E4F5061","tabIndex":2,)"
        R"("title":"\"vim\" \\ a/b\n\u0001é","tty":"/dev/ttys004","validity":"valid",)"
        R"("windowId":9223372036854775807,"windowIndex":1},)"
        R"({"bridgeCreated":false,"busy":false,"firstSeenAt":0,"lastSeenAt":-0.5,)"
        R"("permission":"managed","registryGeneration":"FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF",)"
        R"("selected":true,"sessionId":"00000000-0000-4000-8000-000000000001","tabIndex":1,)"
        R"("title":"","tty":"/dev/pts/3","validity":"stale","windowId":-1,"windowIndex":0}]})";
    EXPECT_EQ(encodeJSONText(payload), expected);
}

TEST(JSONTextWriter, WritesParsedValuesAndFreeFormValuesAsTheyAreDumped) {
    // The tree holds keys out of order and a control character. The library stores object keys
    // sorted, so both texts list "a" before "z".
    const nlohmann::json parsed =
        nlohmann::json::parse(R"({"z":[1,2.5,null,{"b":true,"a":"\u0001"}],"a":-3})");
    EXPECT_EQ(encodeJSONText(parsed), libraryDump(parsed));
    EXPECT_EQ(encodeJSONText(WrittenJSON(parsed)), libraryDump(parsed));
    const std::vector<std::optional<std::int64_t>> optionals = {std::nullopt, 3};
    // An empty optional is written null and a present one as its value.
    EXPECT_EQ(encodeJSONText(optionals), "[null,3]");
}

TEST(JSONTextWriter, WritesPrettyTextAsTheLibraryLaysItOut) {
    const nlohmann::json nested = nlohmann::json::parse(
        R"({"z":[1,2.5,null,{"b":true,"a":"x/y"}],"a":-3,"empty":{},"none":[],"deep":[[[]],[{}]]})");
    // Empty containers stay on one line as {} and [], and each nesting level adds two spaces.
    EXPECT_EQ(jsonText(nested, 2), "{\n"
                                   "  \"a\": -3,\n"
                                   "  \"deep\": [\n"
                                   "    [\n"
                                   "      []\n"
                                   "    ],\n"
                                   "    [\n"
                                   "      {}\n"
                                   "    ]\n"
                                   "  ],\n"
                                   "  \"empty\": {},\n"
                                   "  \"none\": [],\n"
                                   "  \"z\": [\n"
                                   "    1,\n"
                                   "    2.5,\n"
                                   "    null,\n"
                                   "    {\n"
                                   "      \"a\": \"x/y\",\n"
                                   "      \"b\": true\n"
                                   "    }\n"
                                   "  ]\n"
                                   "}");
    std::vector<nlohmann::json> values = {nested, nlohmann::json::object(), nlohmann::json::array(), 7, "top"};
    for (const std::string& text : awkwardTexts) {
        values.push_back({{"text", text}, {"list", {text, 0.1}}});
    }
    for (const nlohmann::json& value : values) {
        // Indent 0 still breaks lines, with no leading spaces, as the library's dump does; the
        // writer must match at each indent.
        for (const int indent : {0, 2, 4}) {
            EXPECT_EQ(jsonText(value, indent), value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace))
                << value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << " " << indent;
        }
    }
    // Records written straight from their values (their dates are texts here, laid out by the library
    // as any text), and a value taken to stand two levels in.
    const SessionsPayload payload(awkwardSessions());
    // The compact expectation is parsed and dumped again with indent 2, so only the layout
    // changes. This holds here because the dates are strings.
    EXPECT_EQ(encodeJSONText(payload, DateForm::iso8601WholeSeconds, 2),
              nlohmann::json::parse(expectedText(payload, DateForm::iso8601WholeSeconds))
                  .dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    std::string inner;
    // The fourth argument sets the depth the value starts at. With indent 2 and depth 2, members
    // get (2+1)×2 = 6 spaces, the nested 1 gets 8, and the closing brace gets 2×2 = 4. The opening
    // brace gets none, since the caller already stands at that position.
    JSONTextWriter(inner, DateForm::secondsSinceReferenceDate, 2, 2).json(nlohmann::json{{"a", {1}}});
    EXPECT_EQ(inner, "{\n      \"a\": [\n        1\n      ]\n    }");
}

} // namespace
} // namespace corvane
