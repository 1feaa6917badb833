/*
 * A byte-at-a-time state machine turns captured pane text into grid cells. Ground bytes are UTF-8
 * decoded and written at the cursor, and ESC leads into the sequence states. CSI parameters are
 * collected so that only a plain SGR ('m') sequence changes the current style; every other
 * sequence is consumed and dropped. A newline resets any state, ends broken UTF-8 with one
 * replacement character and moves to the start of the next row. The cursor only moves right and
 * down, and all state persists across feed calls.
 */
#include "capture/escape_sequence_parser.hpp"

#include "capture/character_width.hpp"

#include <algorithm>

namespace corvane {

namespace {

constexpr unsigned char escapeByte = 0x1B;
constexpr char32_t replacementCharacter = 0xFFFD;
// Past this count, further separators only set csiOverflow_, and the whole SGR is then ignored.
constexpr std::size_t maximumParameters = 32;
// Parameter digits saturate here instead of overflowing int.
constexpr int maximumParameterValue = 65535;
// A cell keeps its base character plus combining marks up to this many code points in all; further
// marks are dropped.
constexpr std::size_t maximumCellText = 8;
constexpr int tabWidth = 8;

// Decoded code points from U+007F to U+009F are never drawn.
bool isC1Control(char32_t c) {
    return c >= 0x7F && c < 0xA0;
}

} // namespace

EscapeSequenceParser::EscapeSequenceParser(CellGrid& grid) : grid_(grid) {}

void EscapeSequenceParser::feed(std::string_view text) {
    for (const char c : text)
        handleByte(static_cast<unsigned char>(c));
}

void EscapeSequenceParser::handleByte(unsigned char byte) {
    // A line end always ends a sequence, so one malformed sequence cannot swallow later rows.
    if (byte == '\n') {
        flushBrokenUtf8();
        state_ = State::ground;
        newLine();
        return;
    }
    switch (state_) {
    case State::ground:
        handleGroundByte(byte);
        return;
    case State::escape:
        if (byte == '[') {
            startCsi();
            state_ = State::csi;
        } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
            state_ = State::string;
        } else if (byte >= 0x20 && byte <= 0x2F) {
            state_ = State::escapeIntermediate;
        } else if (byte == escapeByte) {
            state_ = State::escape;
        } else if (byte < 0x20) {
            handleControl(byte);
        } else {
            state_ = State::ground; // a two-byte sequence, or garbage: dropped
        }
        return;
    case State::escapeIntermediate:
        // More intermediates keep the state, and any byte from 0x30 up ends the sequence.
        if (byte == escapeByte)
            state_ = State::escape;
        else if (byte >= 0x30)
            state_ = State::ground;
        else if (byte < 0x20)
            handleControl(byte);
        return;
    case State::csi:
        handleCsiByte(byte);
        return;
    case State::string:
        // BEL ends the string, and CAN or SUB cancel it; every other byte is part of the string
        // body.
        if (byte == 0x07 || byte == 0x18 || byte == 0x1A)
            state_ = State::ground;
        else if (byte == escapeByte)
            state_ = State::stringEscape;
        return;
    case State::stringEscape:
        if (byte == '\\')
            state_ = State::ground;
        else if (byte == '[') {
            startCsi();
            state_ = State::csi;
        } else if (byte != escapeByte)
            state_ = State::string;
        return;
    }
}

void EscapeSequenceParser::handleGroundByte(unsigned char byte) {
    // A multi-byte sequence is open, so this byte belongs to it first. Only when it interrupts the
    // sequence does it go on below as a fresh byte: an escape, a control, ASCII or the start of a
    // new sequence.
    if (utf8_.inSequence()) {
        switch (utf8_.feed(byte)) {
        case UTF8Decoder::Step::pending:
            return;
        case UTF8Decoder::Step::codePoint:
            handleCodePoint(utf8_.codePoint());
            return;
        case UTF8Decoder::Step::invalid:
            handleCodePoint(replacementCharacter);
            return;
        case UTF8Decoder::Step::interrupted:
            // The cut sequence stands for one replacement; the byte then counts on its own.
            handleCodePoint(replacementCharacter);
            break;
        }
    }
    if (byte == escapeByte) {
        state_ = State::escape;
    } else if (byte < 0x20 || byte == 0x7F) {
        handleControl(byte);
    } else if (byte < 0x80) {
        handleCodePoint(byte);
    } else if (utf8_.feed(byte) == UTF8Decoder::Step::invalid) {
        handleCodePoint(replacementCharacter);
    }
}

// Called before a newline, so a sequence cut by the line end yields exactly one replacement
// character.
void EscapeSequenceParser::flushBrokenUtf8() {
    if (utf8_.inSequence()) {
        utf8_.reset();
        handleCodePoint(replacementCharacter);
    }
}

void EscapeSequenceParser::handleControl(unsigned char byte) {
    // Moves to the next multiple of 8, so column 3 goes to 8 and column 8 to 16. The result is
    // clamped to the grid width, where put then drops every character except zero-width marks.
    if (byte == '\t')
        column_ = std::min(grid_.columns(), (column_ / tabWidth + 1) * tabWidth);
    // Every other control character has no place in captured text and is dropped.
}

void EscapeSequenceParser::handleCodePoint(char32_t character) {
    if (isC1Control(character))
        return;
    put(character);
}

void EscapeSequenceParser::startCsi() {
    // The sequence starts with one empty parameter so that digits before any separator have a
    // place.
    parameters_.clear();
    parameters_.push_back({});
    csiPrivate_ = false;
    csiIntermediate_ = false;
    csiOverflow_ = false;
}

void EscapeSequenceParser::handleCsiByte(unsigned char byte) {
    if (byte >= '0' && byte <= '9') {
        Parameter& current = parameters_.back();
        // The digits '3' then '8' give 3, then 38.
        current.value = std::min(current.value * 10 + (byte - '0'), maximumParameterValue);
        current.present = true;
    } else if (byte == ';' || byte == ':') {
        // A ':' marks the next parameter as a sub-parameter of the one before.
        if (parameters_.size() < maximumParameters)
            parameters_.push_back({0, false, byte == ':'});
        else
            csiOverflow_ = true;
    } else if (byte >= '<' && byte <= '?') {
        // A private marker anywhere in the sequence ('<' to '?') keeps it from being applied.
        csiPrivate_ = true;
    } else if (byte >= 0x20 && byte <= 0x2F) {
        csiIntermediate_ = true;
    } else if (byte >= 0x40 && byte <= 0x7E) {
        // The final byte ends the sequence whatever it is, and only SGR has an effect.
        finishCsi(byte);
        state_ = State::ground;
    } else if (byte == escapeByte) {
        state_ = State::escape;
    } else if (byte == 0x18 || byte == 0x1A) {
        // CAN and SUB cancel the sequence.
        state_ = State::ground;
    } else if (byte < 0x20) {
        handleControl(byte);
    } else {
        state_ = State::ground; // not part of any control sequence: the sequence is dropped
    }
}

void EscapeSequenceParser::finishCsi(unsigned char finalByte) {
    // The style changes only for a plain SGR with no private marker, no intermediates and no
    // overflow. For example, CSI > 4 ; 1 m leaves the style as it is.
    if (finalByte == 'm' && !csiPrivate_ && !csiIntermediate_ && !csiOverflow_)
        applySelectGraphicRendition();
}

// The colon form collects the sub-parameters. For example, 38:2::10:20:30 gives {2, 0, 10, 20,
// 30}, because the empty colour-space reads as 0, and so RGB (10, 20, 30). The semicolon form
// 38;5;196 gives palette entry 196 and returns i + 2. Colon forms that are not recognised leave
// target as it was but still consume their sub-parameters.
std::size_t EscapeSequenceParser::applyExtendedColor(std::size_t i, CellColor& target) const {
    // Returns the index of the last parameter that belongs to the colour.
    const std::size_t count = parameters_.size();
    if (i + 1 < count && parameters_[i + 1].joinedByColon) {
        std::vector<int> sub;
        std::size_t last = i;
        while (last + 1 < count && parameters_[last + 1].joinedByColon)
            sub.push_back(parameters_[++last].value);
        // sub holds at least one value, because the branch is entered only when a sub-parameter
        // follows.
        if (sub[0] == 5 && sub.size() >= 2 && sub[1] <= 255)
            target = CellColor::fromPalette(sub[1]);
        else if (sub[0] == 2 && sub.size() >= 5) // 38:2:colour-space:r:g:b
            target = CellColor::fromRgb(sub[2], sub[3], sub[4]);
        else if (sub[0] == 2 && sub.size() == 4) // 38:2:r:g:b
            target = CellColor::fromRgb(sub[1], sub[2], sub[3]);
        return last;
    }
    if (i + 2 < count && parameters_[i + 1].value == 5) {
        // A palette index above 255 is consumed without changing the colour.
        if (parameters_[i + 2].value <= 255)
            target = CellColor::fromPalette(parameters_[i + 2].value);
        return i + 2;
    }
    if (i + 4 < count && parameters_[i + 1].value == 2) {
        target =
            CellColor::fromRgb(parameters_[i + 2].value, parameters_[i + 3].value, parameters_[i + 4].value);
        return i + 4;
    }
    // Returning count tells the caller to stop, so the rest of the SGR is ignored.
    return count; // incomplete: the rest of the sequence is not trusted
}

void EscapeSequenceParser::applySelectGraphicRendition() {
    // A parameter with no digits has the value 0, so both CSI m and CSI ;1m begin with a reset.
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        const int code = parameters_[i].value;
        const bool hasSubParameters = i + 1 < parameters_.size() && parameters_[i + 1].joinedByColon;
        // Code 58 is parsed only so that its parameters are consumed; its colour is not stored.
        if (code == 38 || code == 48 || code == 58) {
            // Starting from the current colour means an unrecognised form leaves it unchanged.
            CellColor color = code == 48 ? style_.background : style_.foreground;
            const std::size_t last = applyExtendedColor(i, color);
            if (last >= parameters_.size())
                return;
            if (code == 38)
                style_.foreground = color;
            else if (code == 48)
                style_.background = color;
            i = last;
            continue;
        }
        if (code == 0) {
            style_ = CellStyle{};
        } else if (code == 1) {
            style_.bold = true;
        } else if (code == 2) {
            style_.dim = true;
        } else if (code == 22) {
            style_.bold = false;
            style_.dim = false;
        } else if (code == 8) {
            style_.hidden = true;
        } else if (code == 28) {
            style_.hidden = false;
        } else if (code == 4) {
            // 4:0 turns underline off, while 4, 4:1 and 4:3 all turn it on.
            style_.underline = !(hasSubParameters && parameters_[i + 1].value == 0);
        } else if (code == 24) {
            style_.underline = false;
        } else if (code == 7) {
            style_.reverse = true;
        } else if (code == 27) {
            style_.reverse = false;
        } else if (code >= 30 && code <= 37) {
            // 30 to 37 give palette entries 0 to 7, and 90 to 97 give 8 to 15 (for example 91 →
            // 9).
            style_.foreground = CellColor::fromPalette(code - 30);
        } else if (code == 39) {
            style_.foreground = CellColor{};
        } else if (code >= 40 && code <= 47) {
            style_.background = CellColor::fromPalette(code - 40);
        } else if (code == 49) {
            style_.background = CellColor{};
        } else if (code >= 90 && code <= 97) {
            style_.foreground = CellColor::fromPalette(code - 90 + 8);
        } else if (code >= 100 && code <= 107) {
            style_.background = CellColor::fromPalette(code - 100 + 8);
        }
        // This also steps past the sub-parameters of codes handled above, such as the :3 of 4:3.
        while (i + 1 < parameters_.size() && parameters_[i + 1].joinedByColon)
            ++i; // sub-parameters of a rendition we do not draw
    }
}

void EscapeSequenceParser::put(char32_t character) {
    // Nothing is written past the last row or beyond the right edge. A cursor at exactly the width
    // is still let through, so a zero-width mark can join the last cell.
    if (row_ >= grid_.rows() || column_ > grid_.columns())
        return;
    const int width = characterWidth(character);
    if (width == 0) {
        // A zero-width character joins the cell before the cursor, stepping back over a wide
        // character's continuation cell to its first cell. It is dropped at the start of a row or
        // when that cell has no text.
        int base = column_ - 1;
        if (base >= 0 && grid_.at(base, row_).continuation)
            --base;
        if (base >= 0 && column_ <= grid_.columns()) {
            Cell& cell = grid_.at(base, row_);
            if (!cell.text.empty() && cell.text.size() < maximumCellText)
                cell.text.push_back(character);
        }
        return;
    }
    // A character that does not fit, such as a wide one in the last column, is dropped. The cursor
    // then parks at the edge, so the rest of the row is dropped too, apart from zero-width marks.
    if (column_ + width > grid_.columns()) {
        column_ = grid_.columns();
        return;
    }
    Cell& cell = grid_.at(column_, row_);
    // This replaces any earlier text in the cell, combining marks included.
    cell.text.assign(1, character);
    cell.style = style_;
    cell.width = width;
    cell.continuation = false;
    // The second half of a wide character becomes a continuation cell with no text and the same
    // style.
    if (width == 2) {
        Cell& next = grid_.at(column_ + 1, row_);
        next.text.clear();
        next.style = style_;
        next.width = 1;
        next.continuation = true;
    }
    column_ += width;
}

void EscapeSequenceParser::newLine() {
    // row_ may pass the last row; put then drops everything until the parse ends.
    ++row_;
    column_ = 0;
}

} // namespace corvane
