#include "history/snippet_text.hpp"

#include "shell/plain_text_clipboard.hpp"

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

/// Lays out the first lines of the text, at most `SnippetText::maximumLines`, one line spacing apart.
/// Gives how many there are and where the last one ends.
std::pair<int, int> layOut(QTextLayout& layout, int width, int lineSpacing) {
    int lines = 0;
    int end = 0;
    layout.beginLayout();
    while (lines < SnippetText::maximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width > 0 ? width : unbounded);
        line.setPosition(QPointF(0, lines * lineSpacing));
        end = line.textStart() + line.textLength();
        ++lines;
    }
    layout.endLayout();
    return {std::max(lines, 1), end};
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

int SnippetText::lineCount(const QString& text, const QFont& font, int width) {
    // Most boxes hold short lines of plain ASCII: in a monospaced font their widths are known
    // without laying them out.
    const qreal widest = widestCharacter(font);
    const qreal room = (width > 0 ? width : unbounded) - 1;
    int lines = 1;
    int length = 0;
    for (const QChar character : text) {
        if (character == QLatin1Char('\n')) {
            if (++lines > maximumLines) {
                return maximumLines;
            }
            length = 0;
        } else if (character.unicode() < 0x20 || character.unicode() > 0x7e || ++length * widest > room) {
            QTextLayout layout(layoutText(text), font);
            layout.setTextOption(wrapping());
            return layOut(layout, width, QFontMetrics(font).lineSpacing()).first;
        }
    }
    return lines;
}

const QTextLayout& SnippetText::layout() const {
    if (!layout_ || laidOutWidth_ != width()) {
        layout_ = std::make_unique<QTextLayout>(layoutText(text_), font());
        layout_->setTextOption(wrapping());
        laidOutWidth_ = width();
        std::tie(shownLines_, shownLength_) = layOut(*layout_, laidOutWidth_, fontMetrics().lineSpacing());
    }
    return *layout_;
}

QString SnippetText::shownText() const {
    layout();
    return text_.left(shownLength_);
}

int SnippetText::lineCount() const {
    layout();
    return shownLines_;
}

QString SnippetText::selectedText() const {
    return text_.mid(std::min(anchor_, cursor_), std::abs(cursor_ - anchor_));
}

void SnippetText::selectAll() {
    layout();
    select(0, shownLength_);
}

int SnippetText::heightForWidth(int width) const {
    return lineCount(text_, font(), width) * fontMetrics().lineSpacing();
}

QSize SnippetText::sizeHint() const {
    return {fontMetrics().averageCharWidth() * 20, heightForWidth(width())};
}

QSize SnippetText::minimumSizeHint() const {
    return {1, fontMetrics().lineSpacing()};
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
}

int SnippetText::positionAt(const QPoint& point) const {
    const QTextLayout& shown = layout();
    if (shown.lineCount() == 0) {
        return 0;
    }
    const int index =
        std::clamp(point.y() / std::max(fontMetrics().lineSpacing(), 1), 0, shown.lineCount() - 1);
    return std::min(shown.lineAt(index).xToCursor(point.x()), shownLength_);
}

void SnippetText::select(int anchor, int cursor) {
    anchor = std::clamp(anchor, 0, shownLength_);
    cursor = std::clamp(cursor, 0, shownLength_);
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
    int start = positionAt(event->position().toPoint());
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
