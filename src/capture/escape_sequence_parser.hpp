#pragma once

#include "capture/cell_grid.hpp"
#include "platform/utf8.hpp"

#include <string_view>
#include <vector>

namespace corvane {

/// Reads the text of one pane as `tmux capture-pane -p -e` writes it (one line per row, styles as SGR
/// escape sequences) into a cell grid. The text comes from whatever runs in the pane, so every byte
/// sequence is accepted: broken UTF-8 becomes U+FFFD, unknown or malformed escape sequences are skipped,
/// and nothing is written outside the grid.
class EscapeSequenceParser {
public:
    explicit EscapeSequenceParser(CellGrid& grid);

    /// Reads more text; a sequence cut at the end of one piece continues in the next.
    void feed(std::string_view text);

    /// The style that the next character would get.
    const CellStyle& style() const { return style_; }

private:
    enum class State { ground, escape, escapeIntermediate, csi, string, stringEscape };

    struct Parameter {
        int value = 0;
        bool present = false;
        bool joinedByColon = false; ///< separated from the one before by ':' (a sub-parameter)
    };

    void handleByte(unsigned char byte);
    void handleGroundByte(unsigned char byte);
    void handleCodePoint(char32_t character);
    void handleControl(unsigned char byte);
    void handleCsiByte(unsigned char byte);
    void startCsi();
    void finishCsi(unsigned char finalByte);
    void applySelectGraphicRendition();
    std::size_t applyExtendedColor(std::size_t i, CellColor& target) const;
    void put(char32_t character);
    void newLine();
    void flushBrokenUtf8();

    CellGrid& grid_;
    CellStyle style_;
    int column_ = 0;
    int row_ = 0;
    State state_ = State::ground;

    UTF8Decoder utf8_;

    std::vector<Parameter> parameters_;
    bool csiPrivate_ = false;
    bool csiIntermediate_ = false;
    bool csiOverflow_ = false;
};

} // namespace corvane
