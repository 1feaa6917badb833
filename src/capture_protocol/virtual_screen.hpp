#pragma once

// The one coordinate system shared by the terminal script (window bounds) and the capture program.
// Every terminal window (a tmux session) is given a small slot number, and each slot owns an area of a
// virtual screen big enough for the largest window tmux can make: no window reaches into another's
// area, and every coordinate fits a signed 32-bit integer, which is how the bounds travel.

#include <optional>
#include <string_view>

namespace corvane {

/// A rectangle of the virtual screen, in pixels.
struct ScreenRect {
    long long left = 0;
    long long top = 0;
    long long width = 0;
    long long height = 0;

    constexpr bool meets(const ScreenRect& other) const {
        return left < other.left + other.width && other.left < left + width &&
               top < other.top + other.height && other.top < top + height;
    }

    constexpr bool holds(const ScreenRect& other) const {
        return left <= other.left && other.left + other.width <= left + width && top <= other.top &&
               other.top + other.height <= top + height;
    }

    bool operator==(const ScreenRect&) const = default;
};

namespace virtual_screen {

/// The tmux user option that holds a window's slot, set on its tmux session by the terminal script and
/// read by the capture program.
inline constexpr std::string_view slotOption = "@corvane-slot";

/// Size of one terminal cell in pixels.
inline constexpr int cellWidth = 10;
inline constexpr int cellHeight = 20;

/// tmux's own limit on a window side, in cells.
inline constexpr long long maximumWindowCells = 10000;

/// The area of one slot: room for the largest window.
inline constexpr long long slotWidth = maximumWindowCells * cellWidth;
inline constexpr long long slotHeight = maximumWindowCells * cellHeight;

/// Slots are laid out in rows of `slotsPerRow`, as many rows as fit above 2^31.
inline constexpr long long slotsPerRow = 1000;
inline constexpr long long slotRows = 0x7FFFFFFFLL / slotHeight;
inline constexpr long long slotCount = slotsPerRow * slotRows;

/// The area that slot `slot` owns; no value for a slot outside 0 ..< slotCount.
constexpr std::optional<ScreenRect> slotArea(long long slot) {
    if (slot < 0 || slot >= slotCount) {
        return std::nullopt;
    }
    return ScreenRect{(slot % slotsPerRow) * slotWidth, (slot / slotsPerRow) * slotHeight, slotWidth,
                      slotHeight};
}

/// The area of a window of `columns` by `rows` cells in slot `slot`, at the slot's top left corner; no
/// value for a slot out of range or a side outside 0 ... maximumWindowCells.
constexpr std::optional<ScreenRect> windowArea(long long slot, long long columns, long long rows) {
    const std::optional<ScreenRect> area = slotArea(slot);
    if (!area || columns < 0 || rows < 0 || columns > maximumWindowCells || rows > maximumWindowCells) {
        return std::nullopt;
    }
    return ScreenRect{area->left, area->top, columns * cellWidth, rows * cellHeight};
}

/// The slot whose area holds the whole of `rect`; no value for an empty rectangle or one that lies
/// outside every slot's area or across two of them.
constexpr std::optional<long long> slotHolding(const ScreenRect& rect) {
    if (rect.width <= 0 || rect.height <= 0 || rect.left < 0 || rect.top < 0) {
        return std::nullopt;
    }
    const long long column = rect.left / slotWidth;
    const long long row = rect.top / slotHeight;
    if (column >= slotsPerRow) {
        return std::nullopt;
    }
    const long long slot = row * slotsPerRow + column;
    const std::optional<ScreenRect> area = slotArea(slot);
    if (!area || !area->holds(rect)) {
        return std::nullopt;
    }
    return slot;
}

} // namespace virtual_screen

} // namespace corvane
