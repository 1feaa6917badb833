/*
 * Checks that EscapeSequenceParser writes text fed to it into a CellGrid cell by cell, with SGR
 * styles, wide and combining characters and bad UTF-8 handled. A table of single-cell cases runs
 * as one parameterised test, each naming the cell it inspects. Separate tests cover dim and hidden
 * renditions, the continuation cell of a wide character, and input cut between feed calls. Others
 * check writes past the grid's edges, an over-long parameter list, and random bytes that must
 * leave every cell within bounds.
 */
#include "capture/escape_sequence_parser.hpp"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace corvane {
namespace {

CellColor palette(int index) {
    return CellColor::fromPalette(index);
}
CellColor rgb(int r, int g, int b) {
    return CellColor::fromRgb(r, g, b);
}

// The defaults describe a plain single-width cell. Brace initialisation fills text, foreground,
// background, bold, reverse and width in that order, so a case lists fields only up to the last
// one that differs.
struct ExpectedCell {
    std::u32string text;
    // A default CellColor is what 39, 49 and a reset produce, so it stands for the default colour.
    CellColor foreground{};
    CellColor background{};
    bool bold = false;
    bool reverse = false;
    int width = 1;
};

// The cell at (column, row) is the only one inspected once `input` has been fed.
struct ParserCase {
    const char* name;
    std::string input;
    int column;
    int row;
    ExpectedCell expected;
};

// Lets gtest print a failing case by its name instead of its bytes.
std::ostream& operator<<(std::ostream& out, const ParserCase& c) {
    return out << c.name;
}

class EscapeSequenceParserTable : public ::testing::TestWithParam<ParserCase> {};

// A 12 by 3 grid holds every inspected cell, including the tab stop at column 8 and row 1. Each
// inspected cell holds its own character, so none may be a continuation.
TEST_P(EscapeSequenceParserTable, PlacesCharacterWithItsStyle) {
    const ParserCase& c = GetParam();
    CellGrid grid(12, 3);
    EscapeSequenceParser parser(grid);
    parser.feed(c.input);
    const Cell& cell = grid.at(c.column, c.row);
    EXPECT_EQ(cell.text, c.expected.text);
    EXPECT_EQ(cell.style.foreground, c.expected.foreground);
    EXPECT_EQ(cell.style.background, c.expected.background);
    EXPECT_EQ(cell.style.bold, c.expected.bold);
    EXPECT_EQ(cell.style.reverse, c.expected.reverse);
    EXPECT_EQ(cell.width, c.expected.width);
    EXPECT_FALSE(cell.continuation);
}

// Bright codes map past the basic eight: 91 - 90 + 8 gives palette 9, and 103 - 100 + 8 gives 11.
// After a truecolour colour, parsing goes on with the parameters left, so 1;44 still sets bold and
// background 4. U+754C fills columns 0 and 1, so the following x lands in column 2. A combining
// mark joins its base's cell, so x sits in column 1. An invalid byte and a cut UTF-8 sequence each
// use one cell. A tab from column 1 moves to the stop at 8.
const ParserCase parserCases[] = {
    {"plain", "A", 0, 0, {U"A"}},
    {"basic_foreground", "\x1b[31mA", 0, 0, {U"A", palette(1)}},
    {"bright_foreground", "\x1b[91mA", 0, 0, {U"A", palette(9)}},
    {"basic_background", "\x1b[44mA", 0, 0, {U"A", {}, palette(4)}},
    {"bright_background", "\x1b[103mA", 0, 0, {U"A", {}, palette(11)}},
    {"indexed_foreground", "\x1b[38;5;200mA", 0, 0, {U"A", palette(200)}},
    {"indexed_background", "\x1b[48;5;17mA", 0, 0, {U"A", {}, palette(17)}},
    {"indexed_with_colons", "\x1b[38:5:82mA", 0, 0, {U"A", palette(82)}},
    {"truecolor_foreground", "\x1b[38;2;1;2;3mA", 0, 0, {U"A", rgb(1, 2, 3)}},
    {"truecolor_background", "\x1b[48;2;250;128;7mA", 0, 0, {U"A", {}, rgb(250, 128, 7)}},
    {"truecolor_colons_with_space", "\x1b[38:2::10:20:30mA", 0, 0, {U"A", rgb(10, 20, 30)}},
    {"truecolor_colons_short", "\x1b[38:2:10:20:30mA", 0, 0, {U"A", rgb(10, 20, 30)}},
    {"truecolor_then_more", "\x1b[38;2;1;2;3;1;44mA", 0, 0, {U"A", rgb(1, 2, 3), palette(4), true}},
    {"bold", "\x1b[1mA", 0, 0, {U"A", {}, {}, true}},
    {"bold_off", "\x1b[1m\x1b[22mA", 0, 0, {U"A"}},
    {"reverse", "\x1b[7mA", 0, 0, {U"A", {}, {}, false, true}},
    {"reverse_off", "\x1b[7;27mA", 0, 0, {U"A"}},
    {"bold_reverse_colour_together", "\x1b[1;7;32;45mA", 0, 0, {U"A", palette(2), palette(5), true, true}},
    {"reset", "\x1b[1;31;42m\x1b[0mA", 0, 0, {U"A"}},
    {"empty_reset", "\x1b[1;31m\x1b[mA", 0, 0, {U"A"}},
    {"default_colours", "\x1b[31;41m\x1b[39;49mA", 0, 0, {U"A"}},
    {"style_lasts_to_later_characters", "\x1b[35mAB", 1, 0, {U"B", palette(5)}},
    {"style_carries_across_lines", "\x1b[32mA\nB", 0, 1, {U"B", palette(2)}},
    {"wide_character_takes_two_cells", "\xe7\x95\x8cx", 0, 0, {U"\u754c", {}, {}, false, false, 2}},
    {"after_wide_character", "\xe7\x95\x8cx", 2, 0, {U"x"}},
    {"wide_character_keeps_style",
     "\x1b[1;33m\xe7\x95\x8c",
     0,
     0,
     {U"\u754c", palette(3), {}, true, false, 2}},
    {"combining_mark_joins_its_base", "e\xcc\x81x", 0, 0, {U"e\u0301"}},
    {"after_combining_mark", "e\xcc\x81x", 1, 0, {U"x"}},
    {"invalid_byte",
     "\xff"
     "A",
     0,
     0,
     {U"\uFFFD"}},
    {"after_invalid_byte",
     "\xff"
     "A",
     1,
     0,
     {U"A"}},
    {"cut_utf8_sequence",
     "\xe7\x95"
     "A",
     1,
     0,
     {U"A"}},
    {"overlong_encoding", "\xc0\xaf", 0, 0, {U"\uFFFD"}},
    {"surrogate_encoding", "\xed\xa0\x80", 0, 0, {U"\uFFFD"}},
    {"unknown_csi_is_skipped", "\x1b[2J\x1b[5;5HA", 0, 0, {U"A"}},
    {"private_csi_is_skipped", "\x1b[?25l\x1b[?1;2mA", 0, 0, {U"A"}},
    {"osc_ended_by_bell", "\x1b]0;title\aA", 0, 0, {U"A"}},
    {"osc_ended_by_string_terminator", "\x1b]8;;http://example.invalid\x1b\\A", 0, 0, {U"A"}},
    {"unterminated_osc_ends_at_line_end", "\x1b]0;never ends\nB", 0, 1, {U"B"}},
    {"incomplete_indexed_colour_is_ignored", "\x1b[38;5mA", 0, 0, {U"A"}},
    {"out_of_range_index_keeps_colour", "\x1b[31m\x1b[38;5;99999999999mA", 0, 0, {U"A", palette(1)}},
    {"two_byte_escape_is_skipped",
     "\x1b(B\x1b"
     "7A",
     0,
     0,
     {U"A"}},
    {"control_characters_are_dropped",
     "a\x01\x7f"
     "b",
     1,
     0,
     {U"b"}},
    {"c1_control_is_dropped",
     "\xc2\x9b"
     "A",
     0,
     0,
     {U"A"}},
    {"tab_moves_to_next_stop", "a\tb", 8, 0, {U"b"}},
};

// gtest needs each case name to be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EscapeSequenceParserTable, ::testing::ValuesIn(parserCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 22 turns off dim as well as bold, 28 turns off hidden, and 0 turns off every rendition.
TEST(EscapeSequenceParser, DimAndHiddenRenditionsAreKeptUntilTurnedOff) {
    struct Case {
        const char* input;
        bool dim;
        bool hidden;
        bool bold;
    };
    const Case cases[] = {
        {"\x1b[2mA", true, false, false},
        {"\x1b[1;2m\x1b[22mA", false, false, false},
        {"\x1b[8mA", false, true, false},
        {"\x1b[8;28mA", false, false, false},
        {"\x1b[2;8;1m\x1b[0mA", false, false, false},
        {"\x1b[2;1mA", true, false, true},
    };
    // Each case gets its own grid and parser, so no style carries over from the case before.
    for (const Case& c : cases) {
        CellGrid grid(2, 1);
        EscapeSequenceParser parser(grid);
        parser.feed(c.input);
        const CellStyle& style = grid.at(0, 0).style;
        EXPECT_EQ(style.dim, c.dim) << c.input;
        EXPECT_EQ(style.hidden, c.hidden) << c.input;
        EXPECT_EQ(style.bold, c.bold) << c.input;
    }
}

// The second cell of a wide character is a continuation with no text of its own.
TEST(EscapeSequenceParser, WideCharacterMarksItsSecondCell) {
    CellGrid grid(4, 1);
    EscapeSequenceParser parser(grid);
    parser.feed("\xe7\x95\x8c");
    EXPECT_TRUE(grid.at(1, 0).continuation);
    EXPECT_TRUE(grid.at(1, 0).text.empty());
}

// The parser keeps partial state between feed calls. The parameter split as "9" and "0" reads as
// 90, and the UTF-8 bytes E7 | 95 8C still make U+754C in column 1.
TEST(EscapeSequenceParser, SequenceCutBetweenPiecesContinues) {
    CellGrid grid(4, 1);
    EscapeSequenceParser parser(grid);
    parser.feed("\x1b[38;2;9");
    parser.feed("0;8;7mA\xe7");
    parser.feed("\x95\x8c");
    EXPECT_EQ(grid.at(0, 0).style.foreground, rgb(90, 8, 7));
    EXPECT_EQ(grid.at(1, 0).text, U"\u754c");
}

// On a 3 by 2 grid, text past the last column is dropped, not wrapped, so row 1 starts with x. The
// wide character at column 2 has no room for its second cell and is dropped whole. Rows past the
// second are discarded.
TEST(EscapeSequenceParser, NothingIsWrittenOutsideTheGrid) {
    CellGrid grid(3, 2);
    EscapeSequenceParser parser(grid);
    parser.feed("abcdef\nxy\xe7\x95\x8c\nthird row\n\n\x1b[31mmore");
    EXPECT_EQ(grid.at(2, 0).text, U"c");
    EXPECT_EQ(grid.at(1, 1).text, U"y");
    EXPECT_TRUE(grid.at(2, 1).text.empty()) << "a wide character that does not fit is dropped";
    EXPECT_FALSE(grid.at(2, 1).continuation);
}

// The hundred 1s push 31 past the parameter limit, so the whole sequence is ignored. The A after
// it is still printed, unstyled.
TEST(EscapeSequenceParser, TooManyParametersAreIgnoredWhole) {
    CellGrid grid(4, 1);
    EscapeSequenceParser parser(grid);
    std::string sequence = "\x1b[";
    for (int i = 0; i < 100; ++i)
        sequence += "1;";
    parser.feed(sequence + "31mA");
    EXPECT_EQ(grid.at(0, 0).style, CellStyle{});
    EXPECT_EQ(grid.at(0, 0).text, U"A");
}

// Feeds 200000 pseudo-random bytes in one call. Every cell must then keep its text to at most 8
// code units, and no wide cell may start in the last column.
TEST(EscapeSequenceParser, ArbitraryBytesNeverBreakTheGrid) {
    CellGrid grid(7, 4);
    EscapeSequenceParser parser(grid);
    unsigned state = 12345;
    std::string noise;
    for (int i = 0; i < 200000; ++i) {
        // A fixed seed makes the same noise on every run.
        state = state * 1103515245u + 12345u;
        const unsigned char byte = static_cast<unsigned char>(state >> 16);
        // Bias towards the bytes that drive the parser.
        static const char interesting[] = "\x1b[];:m0123456789\n\a\\\xe7\x95\x8c\xc2";
        // Odd bytes pick a character from `interesting`, and even bytes go in as they are.
        noise.push_back((byte & 1) != 0 ? interesting[byte % (sizeof interesting - 1)]
                                        : static_cast<char>(byte));
    }
    parser.feed(noise);
    for (int row = 0; row < grid.rows(); ++row)
        for (int column = 0; column < grid.columns(); ++column) {
            const Cell& cell = grid.at(column, row);
            EXPECT_LE(cell.text.size(), 8u);
            if (cell.width == 2) {
                ASSERT_LT(column + 1, grid.columns());
            }
        }
}

} // namespace
} // namespace corvane
