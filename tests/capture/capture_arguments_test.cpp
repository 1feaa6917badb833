#include "capture/capture_arguments.hpp"
#include "capture/capture_error.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(CaptureArguments, ReadsTheCommandLineOfTheScreenCaptureTool) {
    const capture_exchange::Request request =
        parseCaptureArguments({"-x", "-R", "8192,0,800,480", "/tmp/out.png"});
    EXPECT_EQ(request.rect, (ScreenRect{8192, 0, 800, 480}));
    EXPECT_EQ(request.outputPath, "/tmp/out.png");
    EXPECT_FALSE(request.window) << "the command line names no window";
    EXPECT_FALSE(request.reading);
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
    {"number_overflows", {"-x", "-R", "0,0,99999999999999999999999,10", "out.png"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CaptureArgumentsRejected, ::testing::ValuesIn(rejectedArguments),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane
