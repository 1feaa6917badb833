/*
 * Checks that parseServeArguments accepts only `--serve` followed by a whole non-negative number
 * of milliseconds, returning it as a duration. Every other argument list must throw CaptureError
 * carrying the single usage line.
 */
#include "capture/capture_arguments.hpp"
#include "capture/capture_error.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(CaptureArguments, ReadsTheIdleTimeOfAProgramKeptRunning) {
    EXPECT_EQ(parseServeArguments({"--serve", "60000"}), std::chrono::milliseconds(60000));
    // Zero is accepted as an idle time, unlike -1 among the rejected cases.
    EXPECT_EQ(parseServeArguments({"--serve", "0"}), std::chrono::milliseconds(0));
}

struct RejectedArguments {
    const char* name;
    std::vector<std::string> arguments;
};

class CaptureArgumentsRejected : public ::testing::TestWithParam<RejectedArguments> {};

// Reaching FAIL means the arguments were accepted; an exception of another type escapes the catch
// and gtest reports it as a failure.
TEST_P(CaptureArgumentsRejected, FailsWithTheUsage) {
    try {
        parseServeArguments(GetParam().arguments);
        FAIL() << "accepted";
    } catch (const CaptureError& error) {
        EXPECT_EQ(std::string(error.what()), "usage: corvane-capture --serve <idle milliseconds>");
    }
}

const RejectedArguments rejectedArguments[] = {
    {"nothing", {}},
    {"no_idle_time", {"--serve"}},
    {"idle_time_not_a_number", {"--serve", "soon"}},
    {"negative_idle_time", {"--serve", "-1"}},
    {"empty_idle_time", {"--serve", ""}},
    {"idle_time_with_a_unit", {"--serve", "60s"}},
    {"idle_time_overflows", {"--serve", "99999999999999999999999"}},
    {"extra_argument", {"--serve", "1", "2"}},
    {"other_flag", {"--keep", "60000"}},
    {"a_capture_on_the_command_line", {"-x", "-R", "0,0,10,10", "out.png"}},
};

// Each case's name becomes the test's suffix, so the names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CaptureArgumentsRejected, ::testing::ValuesIn(rejectedArguments),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane
