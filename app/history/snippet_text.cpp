#include "history/snippet_text.hpp"

#include "kit/plain_text_clipboard.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

constexpr int unbounded = std::numeric_limits<int>::max() / 4;

QTextOption wrapping() {
    QTextOption option(Qt::AlignLeading);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

/// The text as a layout reads it: each line feed becomes a line separator, which keeps every
/// character at its place.
QString layoutText(const QString& text) {
    QString result = text;
    result.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return result;
}

/// The height of a line of plain text in the font: its line spacing, or more where the font's
/// ascent and descent take more.
int plainLineHeight(const QFont& font) {
    const QFontMetricsF metrics(font);
    return std::max(QFontMetrics(font).lineSpacing(),
                    static_cast<int>(std::ceil(metrics.ascent() + metrics.descent())));
}

const QString& ellipsis() {
    static const QString text(QChar(0x2026));
    return text;
}

struct LaidOut {
    int lines = 1;
    /// Where the last shown line ends in the text.
    int end = 0;
    int height = 0;
    bool cut = false;
};

/// Lays out the first lines of the text, at most `SnippetText::maximumLines`, one under the other,
/// each as tall as the tallest of its characters (a fallback font for CJK or emoji is often taller
/// than the box's font). When the text goes on, the last line leaves room for the ellipsis.
LaidOut layOut(QTextLayout& layout, int width, const QFont& font) {
    const int lineWidth = width > 0 ? width : unbounded;
    const int plainHeight = plainLineHeight(font);
    const auto pass = [&](int lastLineWidth) {
        LaidOut result;
        int lines = 0;
        qreal y = 0;
        layout.beginLayout();
        while (lines < SnippetText::maximumLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            ++lines;
            line.setLineWidth(lines == SnippetText::maximumLines ? lastLineWidth : lineWidth);
            line.setPosition(QPointF(0, y));
            y += std::max<qreal>(plainHeight, std::ceil(line.ascent() + line.descent()));
            result.end = line.textStart() + line.textLength();
        }
        layout.endLayout();
        result.lines = std::max(lines, 1);
        result.height = lines > 0 ? static_cast<int>(y) : plainHeight;
        result.cut = result.end < layout.text().size();
        return result;
    };
    const LaidOut whole = pass(lineWidth);
    if (!whole.cut) {
        return whole;
    }
    const int room = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(ellipsis())));
    LaidOut marked = pass(std::max(lineWidth - room, 1));
    marked.cut = true;
    return marked;
}

/// The widest advance of a printable ASCII character in the font. The list asks for every row's
/// lines in one font, so the last answer is kept.
qreal widestCharacter(const QFont& font) {
    static QFont measured;
    static qreal widest = -1;
    if (widest < 0 || font != measured) {
        const QFontMetricsF metrics(font);
        measured = font;
        widest =
            QFontInfo(font).fixedPitch() ? metrics.horizontalAdvance(QLatin1Char('M')) : metrics.maxWidth();
    }
    return widest;
}

bool isWordCharacter(QChar character) {
    return !character.isSpace() && character != QChar::LineSeparator;
}

} // namespace

SnippetText::SnippetText(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
}

void SnippetText::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    layout_.reset();
    anchor_ = cursor_ = 0;
    updateGeometry();
    update();
}

SnippetText::Extent SnippetText::extent(const QString& text, const QFont& font, int width) {
    // Most boxes hold short lines of plain ASCII: in a monospaced font their widths are known
    // without laying them out.
    const qreal widest = widestCharacter(font);
    const qreal room = (width > 0 ? width : unbounded) - 1;
    int lines = 1;
    int length = 0;
    for (const QChar character : text) {
        if (character == QLatin1Char('\n')) {
            if (++lines > maximumLines) {
                lines = maximumLines;
                break;
            }
            length = 0;
        } else if (character.unicode() < 0x20 || character.unicode() > 0x7e || ++length * widest > room) {
            QTextLayout layout(layoutText(text), font);
            layout.setTextOption(wrapping());
            const LaidOut shown = layOut(layout, width, font);
            return {shown.lines, shown.height};
        }
    }
    return {lines, lines * plainLineHeight(font)};
}

const QTextLayout& SnippetText::layout() const {
    if (!layout_ || laidOutWidth_ != width()) {
        layout_ = std::make_unique<QTextLayout>(layoutText(text_), font());
        layout_->setTextOption(wrapping());
        laidOutWidth_ = width();
        const LaidOut shown = layOut(*layout_, laidOutWidth_, font());
        shownLength_ = shown.end;
        cut_ = shown.cut;
    }
    return *layout_;
}

QString SnippetText::shownText() const {
    layout();
    return text_.left(shownLength_);
}

QString SnippetText::selectedText() const {
    return text_.mid(std::min(anchor_, cursor_), std::abs(cursor_ - anchor_));
}

void SnippetText::selectAll() {
    select(0, static_cast<int>(text_.size()));
}

int SnippetText::heightForWidth(int width) const {
    return extent(text_, font(), width).height;
}

QSize SnippetText::sizeHint() const {
    return {fontMetrics().averageCharWidth() * 20, heightForWidth(width())};
}

QSize SnippetText::minimumSizeHint() const {
    return {1, plainLineHeight(font())};
}

void SnippetText::paintEvent(QPaintEvent*) {
    const QTextLayout& shown = layout();
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    QList<QTextLayout::FormatRange> selection;
    if (anchor_ != cursor_) {
        QTextLayout::FormatRange range;
        range.start = std::min(anchor_, cursor_);
        range.length = std::abs(cursor_ - anchor_);
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selection.append(range);
    }
    shown.draw(&painter, QPointF(0, 0), selection);
    if (cut_ && shown.lineCount() > 0) {
        // The ellipsis stands for the rest of the text, and is selected with it.
        const QTextLine last = shown.lineAt(shown.lineCount() - 1);
        const QPointF at(last.naturalTextWidth(), last.y() + last.ascent());
        painter.setPen(palette().color(QPalette::WindowText));
        if (std::max(anchor_, cursor_) > shownLength_) {
            const QFontMetricsF metrics(font());
            painter.fillRect(QRectF(at.x(), last.y(), metrics.horizontalAdvance(ellipsis()), last.height()),
                             palette().brush(QPalette::Highlight));
            painter.setPen(palette().color(QPalette::HighlightedText));
        }
        painter.setFont(font());
        painter.drawText(at, ellipsis());
    }
}

int SnippetText::positionAt(const QPoint& point) const {
    const QTextLayout& shown = layout();
    if (shown.lineCount() == 0) {
        return 0;
    }
    int index = 0;
    while (index + 1 < shown.lineCount() && point.y() >= shown.lineAt(index + 1).y()) {
        ++index;
    }
    const QTextLine line = shown.lineAt(index);
    // Past the end of a cut box's last line lies the rest of the text, which the ellipsis stands for.
    const bool last = index + 1 == shown.lineCount();
    if (cut_ && last && (point.y() >= line.y() + line.height() || point.x() > line.naturalTextWidth())) {
        return static_cast<int>(text_.size());
    }
    return std::min(line.xToCursor(point.x()), shownLength_);
}

void SnippetText::select(int anchor, int cursor) {
    const int end = static_cast<int>(text_.size());
    anchor = std::clamp(anchor, 0, end);
    cursor = std::clamp(cursor, 0, end);
    if (anchor != anchor_ || cursor != cursor_) {
        anchor_ = anchor;
        cursor_ = cursor;
        update();
    }
}

void SnippetText::copySelection() const {
    if (anchor_ != cursor_) {
        copyPlainText(selectedText());
    }
}

void SnippetText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int position = positionAt(event->position().toPoint());
    select(event->modifiers() & Qt::ShiftModifier ? anchor_ : position, position);
    dragging_ = true;
}

void SnippetText::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        select(anchor_, positionAt(event->position().toPoint()));
    }
}

void SnippetText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = false;
    // As elsewhere on this desktop, selected text is also offered to a middle click.
    QClipboard* clipboard = QApplication::clipboard();
    if (anchor_ != cursor_ && clipboard->supportsSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void SnippetText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QString shown = layoutText(shownText());
    int start = std::min(positionAt(event->position().toPoint()), static_cast<int>(shown.size()));
    int end = start;
    while (start > 0 && isWordCharacter(shown[start - 1])) {
        --start;
    }
    while (end < shown.size() && isWordCharacter(shown[end])) {
        ++end;
    }
    select(start, end);
    dragging_ = false;
}

void SnippetText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else {
        QWidget::keyPressEvent(event);
    }
}

void SnippetText::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("Copy"), this, &SnippetText::copySelection);
    copy->setEnabled(anchor_ != cursor_);
    menu.addAction(tr("Select All"), this, &SnippetText::selectAll);
    menu.exec(event->globalPos());
}

void SnippetText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        layout_.reset();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace corvane
