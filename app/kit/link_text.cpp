#include "kit/link_text.hpp"

#include "kit/corvane_style.hpp"

#include <QFocusEvent>
#include <QPainter>

namespace corvane {

LinkText::LinkText(const QString& html, QWidget* parent) : QLabel(html, parent) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setOpenExternalLinks(true);
    // Room for the focus frame round the text, clear of it.
    const int room = CorvaneStyle::focusRingWidth + 2;
    setContentsMargins(room, room, room, room);
}

void LinkText::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        QLabel::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    }
    update(); // the focus frame goes round the whole text
}

void LinkText::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    update();
}

void LinkText::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter painter(this);
    paintFocusFrame(this, painter, rect());
}

} // namespace corvane
