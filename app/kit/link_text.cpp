#include "kit/link_text.hpp"

#include "kit/corvane_style.hpp"

#include <QFocusEvent>
#include <QPainter>

namespace corvane {

LinkText::LinkText(const QString& html, QWidget* parent) : QLabel(html, parent) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setOpenExternalLinks(true);
}

void LinkText::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        QLabel::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    }
}

void LinkText::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter painter(this);
    paintFocusFrame(this, painter, rect());
}

} // namespace corvane
