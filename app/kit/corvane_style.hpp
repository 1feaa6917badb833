#pragma once

#include <QProxyStyle>

class QPainter;

namespace corvane {

/// The application's widget style: the platform's style, with a focus ring that shows. The base
/// style draws the keyboard's place as a faint outline in the selection's colour, which vanishes on
/// a selected row and on a pale control, and which on push buttons, drop-down lists and tabs is the
/// same mark as the default button's. Here every control that takes the keyboard's focus shows one
/// solid ring, round its edge and outside its content, in the selection's text colour where it lies
/// on the selection. Dialog buttons carry no icons.
class CorvaneStyle : public QProxyStyle {
    Q_OBJECT
public:
    /// How thick the focus ring is drawn.
    static constexpr int focusRingWidth = 2;

    CorvaneStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    /// A list row's focus frame goes round the whole row, not only round its text.
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    /// A tool button keeps room for the ring round its icon and text.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    /// Draws the ring just inside `rect`, when the option says that the keyboard moved the focus there.
    void drawFocusRing(const QStyleOption* option, QPainter* painter, const QRect& rect) const;
};

/// Makes CorvaneStyle the application's style. Call once, after the QApplication exists.
void useApplicationStyle();

/// Draws the focus frame of `widget` over `rect` through its style, while the widget has the focus
/// and the keyboard moved it there; for widgets whose style draws none of their own (selectable
/// text, code).
void paintFocusFrame(const QWidget* widget, QPainter& painter, const QRect& rect);

} // namespace corvane
