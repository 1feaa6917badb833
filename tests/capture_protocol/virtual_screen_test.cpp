/*
 * Tests the virtual screen layout: a grid of slots, slotsPerRow wide and slotRows tall, each
 * slotWidth × slotHeight pixels. windowArea puts a window of the given cells at the top-left of
 * its slot, and slotHolding maps a rectangle back to the one slot that contains it whole.
 */
#include "capture_protocol/virtual_screen.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace corvane {
namespace {

using namespace virtual_screen;

constexpr long long int32Max = std::numeric_limits<std::int32_t>::max();

TEST(VirtualScreen, EverySlotHoldsTheLargestWindowWithin32BitCoordinates) {
    // The slot on the far right of the last row reaches furthest.
    for (const long long slot : {0LL, 1LL, slotsPerRow - 1, slotCount - slotsPerRow, slotCount - 1}) {
        SCOPED_TRACE(slot);
        const auto area = windowArea(slot, maximumWindowCells, maximumWindowCells);
        ASSERT_TRUE(area);
        EXPECT_GE(area->left, 0);
        EXPECT_GE(area->top, 0);
        EXPECT_LE(area->left + area->width, int32Max);
        EXPECT_LE(area->top + area->height, int32Max);
        // windowArea and slotHolding must be inverses for the largest window.
        EXPECT_TRUE(slotArea(slot)->holds(*area));
        EXPECT_EQ(slotHolding(*area), slot);
    }
    // Far more slots than a tmux server has windows at once.
    EXPECT_GE(slotCount, 1000000);
}

TEST(VirtualScreen, NeighbouringSlotsDoNotMeet) {
    for (const long long slot : {0LL, slotsPerRow - 1, 5 * slotsPerRow + 7}) {
        SCOPED_TRACE(slot);
        const ScreenRect largest = *windowArea(slot, maximumWindowCells, maximumWindowCells);
        // The largest windows of the right, lower and diagonal neighbours must not touch this
        // slot's largest window, so windows of adjacent slots always stay apart.
        for (const long long other : {slot + 1, slot + slotsPerRow, slot + slotsPerRow + 1}) {
            EXPECT_FALSE(largest.meets(*windowArea(other, maximumWindowCells, maximumWindowCells))) << other;
        }
    }
}

TEST(VirtualScreen, WindowAreaFollowsTheSlotAndCellSize) {
    // Slot 3 lies in row 0, column 3. Slot slotsPerRow + 2 lies in row 1, column 2, so its top is
    // one slotHeight down.
    EXPECT_EQ(windowArea(3, 80, 24), (ScreenRect{3 * slotWidth, 0, 80LL * cellWidth, 24LL * cellHeight}));
    EXPECT_EQ(windowArea(slotsPerRow + 2, 1, 1),
              (ScreenRect{2 * slotWidth, slotHeight, cellWidth, cellHeight}));
    for (const auto& [slot, columns, rows] : {std::tuple{-1LL, 80LL, 24LL},
                                              {slotCount, 80LL, 24LL},
                                              {0LL, maximumWindowCells + 1, 24LL},
                                              {0LL, 80LL, -1LL}}) {
        // A negative slot, slot slotCount, columns past maximumWindowCells or negative rows all
        // give no area.
        EXPECT_FALSE(windowArea(slot, columns, rows)) << slot << " " << columns << "x" << rows;
    }
}

TEST(VirtualScreen, ARectangleBelongsToTheOneSlotThatHoldsItWhole) {
    // A rectangle 5 pixels into slot 1 lies wholly inside it, and a full slot-sized rectangle at
    // the start of row 1 belongs to slot slotsPerRow.
    EXPECT_EQ(slotHolding({slotWidth + 5, 0, 10, 10}), 1);
    EXPECT_EQ(slotHolding({0, slotHeight, slotWidth, slotHeight}), slotsPerRow);
    EXPECT_FALSE(slotHolding({slotWidth - 5, 0, 10, 10})) << "across two slots side by side";
    EXPECT_FALSE(slotHolding({0, slotHeight - 5, 10, 10})) << "across two rows";
    EXPECT_FALSE(slotHolding({-5, 0, 10, 10}));
    EXPECT_FALSE(slotHolding({0, -5, 10, 10}));
    EXPECT_FALSE(slotHolding({slotsPerRow * slotWidth, 0, 10, 10})) << "right of the last column";
    EXPECT_FALSE(slotHolding({0, slotRows * slotHeight, 10, 10})) << "below the last row";
    // A zero-width rectangle belongs to no slot.
    EXPECT_FALSE(slotHolding({0, 0, 0, 10}));
}

} // namespace
} // namespace corvane
