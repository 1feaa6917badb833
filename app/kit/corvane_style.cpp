#include "kit/corvane_style.hpp"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace corvane {

CorvaneStyle::CorvaneStyle() = default;

void CorvaneStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    if (element != PE_FrameFocusRect) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // A click that moves the focus shows no frame, as in the base style: the pointer shows the place.
    if (!(option->state & State_KeyboardFocusChange)) {
        return;
    }
    QColor ring = option->palette.color(QPalette::Highlight);
    // On the selection the ring takes the selection's text colour, drawn inside a band of the
    // selection so that it does not merge with what lies round the row.
    qreal inset = focusRingWidth / 2.0;
    const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
    if (focus && focus->backgroundColor.isValid() && focus->backgroundColor.rgb() == ring.rgb()) {
        ring = option->palette.color(QPalette::HighlightedText);
        inset += focusRingWidth;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(ring, focusRingWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(inset, inset, -inset, -inset), 3, 3);
    painter->restore();
}

QRect CorvaneStyle::subElementRect(SubElement element, const QStyleOption* option,
                                   const QWidget* widget) const {
    if (element == SE_ItemViewItemFocusRect) {
        return option->rect;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

void useApplicationStyle() {
    QApplication::setStyle(new CorvaneStyle);
}

void paintFocusFrame(const QWidget* widget, QPainter& painter, const QRect& rect) {
    if (!widget->hasFocus()) {
        return;
    }
    QStyleOptionFocusRect option;
    option.initFrom(widget);
    option.rect = rect;
    option.backgroundColor = widget->palette().color(widget->backgroundRole());
    widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, widget);
}

} // namespace corvane
