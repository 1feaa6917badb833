#include "capture/capture_arguments.hpp"
#include "capture/capture_error.hpp"
#include "capture/tmux_screen_source.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(CaptureArguments, ReadsTheCommandLineOfTheScreenCaptureTool) {
    const CaptureRequest request = parseCaptureArguments({"-x", "-R", "8192,0,800,480", "/tmp/out.png"});
    EXPECT_EQ(request.rect, (ScreenRect{8192, 0, 800, 480}));
    EXPECT_EQ(request.outputPath, "/tmp/out.png");
}

TEST(CaptureArguments, NegativeCoordinatesAreRead) {
    EXPECT_EQ(parseRectangle("-1280,-5,1080,700"), (ScreenRect{-1280, -5, 1080, 700}));
}

struct RejectedArguments {
    const char* name;
    std::vector<std::string> arguments;
};

class CaptureArgumentsRejected : public ::testing::TestWithParam<RejectedArguments> {};

TEST_P(CaptureArgumentsRejected, FailsWithAMessage) {
    try {
        parseCaptureArguments(GetParam().arguments);
        FAIL() << "accepted";
    } catch (const CaptureError& error) {
        EXPECT_NE(std::string(error.what()), "");
    }
}

const RejectedArguments rejectedArguments[] = {
    {"nothing", {}},
    {"no_path", {"-x", "-R", "0,0,10,10"}},
    {"no_sound_flag", {"-R", "0,0,10,10", "out.png"}},
    {"flags_swapped", {"-R", "-x", "0,0,10,10", "out.png"}},
    {"extra_argument", {"-x", "-R", "0,0,10,10", "out.png", "more"}},
    {"other_flag", {"-x", "-W", "0,0,10,10", "out.png"}},
    {"empty_path", {"-x", "-R", "0,0,10,10", ""}},
    {"three_bounds", {"-x", "-R", "0,0,10", "out.png"}},
    {"five_bounds", {"-x", "-R", "0,0,10,10,10", "out.png"}},
    {"spaces", {"-x", "-R", "0, 0,10,10", "out.png"}},
    {"plus_sign", {"-x", "-R", "+0,0,10,10", "out.png"}},
    {"not_a_number", {"-x", "-R", "0,zero,10,10", "out.png"}},
    {"trailing_comma", {"-x", "-R", "0,0,10,10,", "out.png"}},
    {"zero_width", {"-x", "-R", "0,0,0,10", "out.png"}},
    {"negative_height", {"-x", "-R", "0,0,10,-10", "out.png"}},
    {"side_too_long", {"-x", "-R", "0,0,70000,1", "out.png"}},
    {"too_many_pixels", {"-x", "-R", "0,0,65535,65535", "out.png"}},
    {"number_overflows", {"-x", "-R", "0,0,99999999999999999999999,10", "out.png"}},
    {"far_off_screen", {"-x", "-R", "9223372036854775807,0,10,10", "out.png"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CaptureArgumentsRejected, ::testing::ValuesIn(rejectedArguments),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowHint, OnlyATmuxSessionIdIsTaken) {
    EXPECT_EQ(parseWindowHint("$0"), "$0");
    EXPECT_EQ(parseWindowHint("$12\n"), "$12");
    EXPECT_EQ(parseWindowHint("$4294967295"), "$4294967295");
    for (const char* text : {"", "\n", "0", "$", "$-1", "$+1", "$1 ", " $1", "$1\n\n", "$1\n$2",
                             "$4294967296", "$99999999999999999999", "$1;kill-server", "%1", "main", "$0x10"})
        EXPECT_EQ(parseWindowHint(text), std::nullopt) << text;
}

TEST(HandedOverInput, AWindowAloneOrAWindowWithItsReading) {
    const std::string marker = "corvane-capture-0123456789abcdef01234567";
    const std::string reading =
        "S0 $3 1 80 24 0 %5 0 0 80 24 1 0 0 1\n" + marker + " %5\nline one\nline two\n";

    const std::optional<HandedOver> alone = parseHandedOver("$3\n");
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->window, "$3");
    EXPECT_FALSE(alone->reading);

    const std::optional<HandedOver> withReading = parseHandedOver("$3 " + marker + "\n" + reading);
    ASSERT_TRUE(withReading);
    EXPECT_EQ(withReading->window, "$3");
    ASSERT_TRUE(withReading->reading);
    EXPECT_EQ(withReading->reading->listing, "S0 $3 1 80 24 0 %5 0 0 80 24 1 0 0 1\n");
    EXPECT_EQ(withReading->reading->paneId, "%5");
    EXPECT_EQ(withReading->reading->paneText, "line one\nline two\n");

    // A listing of no panes: the marker line comes first.
    const std::optional<HandedOver> noPanes = parseHandedOver("$3 " + marker + "\n" + marker + " %5\n");
    ASSERT_TRUE(noPanes && noPanes->reading);
    EXPECT_EQ(noPanes->reading->listing, "");
    EXPECT_EQ(noPanes->reading->paneId, "%5");
    EXPECT_EQ(noPanes->reading->paneText, "");

    for (const std::string& text :
         {"$3 " + marker, "$3 " + marker + "\n", "$3 " + marker + "\nS0 $3 no marker line\n",
          "$3 corvane-capture-0123\n" + reading, "$3 corvane-capture-0123456789ABCDEF01234567\n" + reading,
          "$3  " + marker + "\n" + reading, "main " + marker + "\n" + reading, "$3 \n" + reading,
          "$3\n" + marker + "\n" + reading})
        EXPECT_FALSE(parseHandedOver(text)) << text;
}

} // namespace
} // namespace corvane
