#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

/// A terminal colour as tmux reports it: the terminal's default, an entry of the 256-colour palette, or
/// a 24-bit value.
struct CellColor {
    enum class Kind : std::uint8_t { terminalDefault, palette, rgb };

    Kind kind = Kind::terminalDefault;
    std::uint8_t index = 0;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    static CellColor fromPalette(int paletteIndex);
    static CellColor fromRgb(int r, int g, int b);

    bool operator==(const CellColor&) const = default;
};

struct CellStyle {
    CellColor foreground;
    CellColor background;
    bool bold = false;
    bool dim = false;    ///< drawn in a colour halfway between the foreground and the background
    bool hidden = false; ///< the text is not drawn, only its background
    bool underline = false;
    bool reverse = false;

    bool operator==(const CellStyle&) const = default;
};

/// One cell of a pane. A wide character fills its cell and marks the next one as its continuation.
struct Cell {
    std::u32string text; ///< empty for a blank cell; a base character followed by combining marks
    CellStyle style;
    int width = 1;
    bool continuation = false;
};

/// The cells of one pane, row by row.
class CellGrid {
public:
    CellGrid(int columns, int rows);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    Cell& at(int column, int row) { return cells_[index(column, row)]; }
    const Cell& at(int column, int row) const { return cells_[index(column, row)]; }

private:
    std::size_t index(int column, int row) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
               static_cast<std::size_t>(column);
    }

    int columns_;
    int rows_;
    std::vector<Cell> cells_;
};

} // namespace corvane
