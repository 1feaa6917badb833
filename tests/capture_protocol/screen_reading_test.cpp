#include "capture_protocol/screen_reading.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane {
namespace {

TEST(ScreenReading, TheOutputIsTakenApartAtItsMarkerLine) {
    const std::string marker = screen_reading::newMarker();
    EXPECT_NE(marker, screen_reading::newMarker()) << "a new marker for each reading";

    const std::string listing = "S0 $3 1 80 24 0 %5 0 0 80 24 1 0 0 1\n";
    const std::optional<screen_reading::ScreenReading> reading =
        screen_reading::split(listing + marker + " %5\nline one\nline two\n", marker);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->listing, listing);
    EXPECT_EQ(reading->paneId, "%5");
    EXPECT_EQ(reading->paneText, "line one\nline two\n");

    // A listing of no panes: the marker line comes first.
    const std::optional<screen_reading::ScreenReading> noPanes =
        screen_reading::split(marker + " %5\n", marker);
    ASSERT_TRUE(noPanes);
    EXPECT_EQ(noPanes->listing, "");
    EXPECT_EQ(noPanes->paneId, "%5");
    EXPECT_EQ(noPanes->paneText, "");

    for (const std::string& output :
         {std::string(), listing, listing + marker, listing + marker + " %5",
          listing + "x" + marker + " %5\n", listing + screen_reading::newMarker() + " %5\ntext\n"})
        EXPECT_FALSE(screen_reading::split(output, marker)) << output;
}

} // namespace
} // namespace corvane
