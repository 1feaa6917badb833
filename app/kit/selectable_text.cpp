/*
 * A label whose plain text the user can select with mouse or keyboard, painted as a label with the
 * shared focus frame drawn over it.
 */
#include "kit/selectable_text.hpp"

#include "kit/corvane_style.hpp"

#include <QPainter>

namespace corvane {

SelectableText::SelectableText(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Plain text keeps any markup-like characters in the string literal.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void SelectableText::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter painter(this);
    paintFocusFrame(this, painter, rect());
}

} // namespace corvane
