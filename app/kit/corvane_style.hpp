#pragma once

#include <QProxyStyle>

class QPainter;

namespace corvane {

/// The application's widget style: the platform's style, with a focus frame that shows. The base
/// style draws the keyboard's place as a faint outline in the selection's colour, which vanishes on
/// a selected row and on a pale control; here it is a solid ring, in the selection's text colour
/// where it lies on the selection.
class CorvaneStyle : public QProxyStyle {
    Q_OBJECT
public:
    /// How thick the focus ring is drawn.
    static constexpr int focusRingWidth = 2;

    CorvaneStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    /// A list row's focus frame goes round the whole row, not only round its text.
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
};

/// Makes CorvaneStyle the application's style. Call once, after the QApplication exists.
void useApplicationStyle();

/// Draws the focus frame of `widget` over `rect` through its style, while the widget has the focus
/// and the keyboard moved it there; for widgets whose style draws none of their own (selectable
/// text, code).
void paintFocusFrame(const QWidget* widget, QPainter& painter, const QRect& rect);

} // namespace corvane
