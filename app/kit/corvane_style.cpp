#include "kit/corvane_style.hpp"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>
#include <QStyleOptionTab>
#include <QStyleOptionToolButton>

namespace corvane {

namespace {

/// The room round a tool button where its ring goes, a pixel apart from the button.
constexpr int toolButtonRingRoom = CorvaneStyle::focusRingWidth + 1;

bool keyboardFocused(const QStyleOption* option) {
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

/// A copy of the option without the focus, for the base style to draw the control without its own
/// faint focus mark.
template <class Option> Option withoutFocus(const Option& option) {
    Option copy = option;
    copy.state &= ~QStyle::State_HasFocus;
    return copy;
}

/// When `option` is an `Option`, has `draw` draw a copy of it without the focus (within `room` of its
/// edge) and returns true; the caller then draws the ring round the edge.
template <class Option, class Draw>
bool drawnWithoutFocus(const QStyleOption* option, Draw draw, int room = 0) {
    const auto* typed = qstyleoption_cast<const Option*>(option);
    if (!typed) {
        return false;
    }
    Option plain = withoutFocus(*typed);
    plain.rect = option->rect.marginsRemoved(QMargins(room, room, room, room));
    draw(&plain);
    return true;
}

} // namespace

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

void CorvaneStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    // Push buttons and tabs: the base style's focus mark looks like the default button's, so the
    // control is drawn without it and the ring goes round its edge.
    const auto draw = [&](const QStyleOption* plain) {
        QProxyStyle::drawControl(element, plain, painter, widget);
    };
    if ((element == CE_PushButton && drawnWithoutFocus<QStyleOptionButton>(option, draw)) ||
        (element == CE_TabBarTab && drawnWithoutFocus<QStyleOptionTab>(option, draw))) {
        drawFocusRing(option, painter, option->rect);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void CorvaneStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const {
    const auto draw = [&](const QStyleOptionComplex* plain) {
        QProxyStyle::drawComplexControl(control, plain, painter, widget);
    };
    // The base style draws a tool button's focus over its content, across the icon: the button is drawn
    // inside the room kept for the ring, and the ring round it.
    if ((control == CC_ComboBox && drawnWithoutFocus<QStyleOptionComboBox>(option, draw)) ||
        (control == CC_ToolButton &&
         drawnWithoutFocus<QStyleOptionToolButton>(option, draw, toolButtonRingRoom))) {
        drawFocusRing(option, painter, option->rect);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect CorvaneStyle::subElementRect(SubElement element, const QStyleOption* option,
                                   const QWidget* widget) const {
    if (element == SE_ItemViewItemFocusRect) {
        return option->rect;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QSize CorvaneStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                     const QWidget* widget) const {
    QSize size = QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    if (type == CT_ToolButton) {
        size += QSize(2 * toolButtonRingRoom, 2 * toolButtonRingRoom);
    }
    return size;
}

int CorvaneStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const {
    // The theme's dialog button icons come in colour, and only some buttons have one.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
        return 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void CorvaneStyle::drawFocusRing(const QStyleOption* option, QPainter* painter, const QRect& rect) const {
    if (!keyboardFocused(option)) {
        return;
    }
    QStyleOptionFocusRect ring;
    ring.state = option->state;
    ring.direction = option->direction;
    ring.palette = option->palette;
    ring.fontMetrics = option->fontMetrics;
    ring.rect = rect;
    drawPrimitive(PE_FrameFocusRect, &ring, painter);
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
