/*
 * Tests screen_reading, which drives one tmux call and takes its output apart. The output runs as:
 * the pane listing, then a line starting with a fresh marker, the pane id and optionally the
 * server's pid, its start time and window ids, then the pane's text. Before the marker line can
 * come the output of commands the caller ran first. The file also checks readListing's parsing of
 * listing lines, and holdsTab and paneTextOfServer, which accept text only when it names the same
 * server pid and start time as the tab.
 */
#include "capture_protocol/screen_reading.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

TEST(ScreenReading, TheOutputIsTakenApartAtItsMarkerLine) {
    const std::string marker = screen_reading::newMarker();
    // Each call must return a new marker, so text printed by the pane cannot fake the line that
    // ends a later listing.
    EXPECT_NE(marker, screen_reading::newMarker()) << "a new marker for each reading";

    const std::string listing = "S0 $3 1 80 24 0 %5 0 0 80 24 1 0 0 1\n";
    const std::optional<screen_reading::ScreenReading> reading =
        screen_reading::split(listing + marker + " %5 4021 1765630000 @0 @7\nline one\nline two\n", marker);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->listing, listing);
    EXPECT_EQ(reading->paneId, "%5");
    EXPECT_EQ(reading->paneText, "line one\nline two\n");
    EXPECT_EQ(reading->windowTabs, "4021 1765630000 @0 @7");

    // Without where it was read.
    const std::optional<screen_reading::ScreenReading> paneOnly =
        screen_reading::split(listing + marker + " %5\ntext\n", marker);
    ASSERT_TRUE(paneOnly);
    EXPECT_EQ(paneOnly->paneId, "%5");
    EXPECT_EQ(paneOnly->windowTabs, "");
    EXPECT_EQ(paneOnly->paneText, "text\n");

    // A listing of no panes: the marker line comes first.
    const std::optional<screen_reading::ScreenReading> noPanes =
        screen_reading::split(marker + " %5\n", marker);
    ASSERT_TRUE(noPanes);
    EXPECT_EQ(noPanes->listing, "");
    EXPECT_EQ(noPanes->paneId, "%5");
    EXPECT_EQ(noPanes->paneText, "");

    // split fails on empty output and on a missing marker, a marker line without a newline, a
    // marker line without a pane id, a marker not at the start of a line, or another reading's
    // marker.
    for (const std::string& output :
         {std::string(), listing, listing + marker, listing + marker + " %5",
          listing + "x" + marker + " %5\n", listing + screen_reading::newMarker() + " %5\ntext\n"})
        EXPECT_FALSE(screen_reading::split(output, marker)) << output;
}

TEST(ScreenReading, AListingsLinesReadAsThePanesTheyList) {
    screen_reading::ListedPane pane;
    pane.slot = 4;
    pane.window = 3;
    pane.currentWindow = true;
    pane.columns = 80;
    pane.rows = 24;
    pane.zoomed = false;
    // The pane fields in order are: id, left, top, width, height, active, cursor x, cursor y,
    // cursor visible.
    pane.pane = {"%7", 41, 2, 39, 22, true, 5, 6, false};
    screen_reading::ListedPane zoomed = pane;
    zoomed.currentWindow = false;
    zoomed.zoomed = true;
    zoomed.pane.active = false;
    zoomed.pane.cursorVisible = true;
    // The second line lacks a field and the fourth has a height of 10001, so both are skipped. The
    // third line is kept although its window is not current, so readListing does not filter by
    // current window.
    EXPECT_EQ(screen_reading::readListing("S4 $3 1 80 24 0 %7 41 2 39 22 1 5 6 0\n"
                                          "S1 $3 1 80 24 0 %7 0 0 40 24 1 5 6\n"
                                          "S4 $3 0 80 24 1 %7 41 2 39 22 0 5 6 1\n"
                                          "S4 $3 1 80 24 0 %7 41 2 39 10001 1 5 6 0"),
              (std::vector<screen_reading::ListedPane>{pane, zoomed}));
}

TEST(ScreenReading, ACallersOwnOutputEndsAtTheMarkersLineAlone) {
    const std::string marker = screen_reading::newMarker();
    const std::string reading =
        "S0 $3 1 80 24 0 %5 0 0 80 24 1 0 0 1\n" + marker + " %5 4021 1765630000 @0\ntext\n";
    struct Case {
        std::string output;
        std::optional<std::pair<std::string, std::string>> parts;
    };
    // The script's own output: a client's line and a record.
    const std::string own = "C\x1f"
                            "1\x1f/dev/pts/1\x1f$0\nrecord\n";
    // splitAtMarker cuts at the first line that is exactly the marker. Text before it is the
    // caller's own output, and the rest is the reading. A marker line followed by a pane id does
    // not count as that line.
    const Case cases[] = {
        {own + marker + "\n" + reading, std::pair(own, reading)},
        {marker + "\n" + reading, std::pair(std::string(), reading)},
        {"own\n" + marker + "\n", std::pair(std::string("own\n"), std::string())},
        // Only the first such line counts; the reading's own marker line, which goes on, is not one.
        {"own\n" + marker + "\n" + marker + "\n", std::pair(std::string("own\n"), marker + "\n")},
        {"own\n" + reading, std::nullopt},
        {"own " + marker + "\n" + reading, std::nullopt},
        {"own\n" + marker, std::nullopt},
        {"own\n" + screen_reading::newMarker() + "\n" + reading, std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& test : cases)
        EXPECT_EQ(screen_reading::splitAtMarker(test.output, marker), test.parts) << test.output;

    // The commands for such a call begin with that line, then read the screen as commands() does.
    const std::vector<std::string> after = screen_reading::commandsAfterOthers("$3", marker);
    const std::vector<std::string> alone = screen_reading::commands("$3", marker);
    // commandsAfterOthers adds four leading arguments that print the marker on its own line. The
    // rest are the same commands that commands() returns.
    ASSERT_EQ(after.size(), alone.size() + 4);
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 4),
              (std::vector<std::string>{"display-message", "-p", marker, ";"}));
    EXPECT_EQ(std::vector<std::string>(after.begin() + 4, after.end()), alone);
}

TEST(ScreenReading, AReadingHoldsATabOnlyFromItsServerAndWindow) {
    const screen_reading::TabIdentity tab{4021, 1765630000, 7};
    struct Case {
        const char* windowTabs;
        bool holds;
    };
    // The window id must match as a whole "@" token, and the pid and start time must match
    // exactly, with their digits kept apart by the space.
    const Case cases[] = {
        {"4021 1765630000 @7", true},
        {"4021 1765630000 @0 @7 @12", true},
        {"4021 1765630000 @0 @12", false},
        {"4021 1765630000 @70 @17 @77", false},
        {"4021 1765630000", false},
        {"4022 1765630000 @7", false}, // another server with the same ids
        {"4021 1765630001 @7", false}, // a server started later with the same pid
        {"402 11765630000 @7", false}, // the same digits, told apart by the space
        {"4021 17656300000 @7", false},
        {"1765630000 4021 @7", false},
        {"", false},
    };
    for (const Case& test : cases) {
        screen_reading::ScreenReading reading{"", "%1", "", test.windowTabs};
        EXPECT_EQ(screen_reading::holdsTab(reading, tab), test.holds) << test.windowTabs;
    }
}

TEST(ScreenReading, APaneReadOnItsOwnCountsOnlyFromTheTabsServer) {
    const screen_reading::TabIdentity tab{4021, 1765630000, 7};
    // The first line must be exactly the tab's pid and start time, and the text after it is
    // returned, possibly empty. A wrong server, no line break or no header line gives none.
    EXPECT_EQ(screen_reading::paneTextOfServer("4021 1765630000\nline\n", tab), "line\n");
    EXPECT_EQ(screen_reading::paneTextOfServer("4021 1765630000\n", tab), "");
    for (const std::string output :
         {"4022 1765630000\nline\n", "4021 17656300001\nline\n", "4021 1765630000", "line\n", ""})
        EXPECT_FALSE(screen_reading::paneTextOfServer(output, tab)) << output;
}

} // namespace
} // namespace corvane
