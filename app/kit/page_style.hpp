#pragma once

#include <QFont>
#include <QString>

class QAbstractButton;
class QAbstractScrollArea;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace corvane {

/// The space between controls side by side in a page's header row.
inline constexpr int controlSpacing = 8;

/// The text with a word joiner after every hyphen inside a word, so that a name such as
/// "corvane-relay" is never broken at its hyphen when the text wraps. The joiner takes no room.
QString keepHyphenatedWordsWhole(QString text);

/// Shows a label in the secondary (dimmed) text colour.
void makeSecondary(QLabel* label);

/// Draws a button whose action deletes or exposes something in the destructive (red) colour.
void makeDestructive(QAbstractButton* button);

/// The large-title text style: twice the body text, as a page's empty state shows its symbol.
QFont largeTitleFont(const QFont& body);

/// The side of a symbol set in the large-title style: a symbol's glyph fills about three quarters of
/// its square, so the square is a third taller than the style's line, and the glyph as tall as it.
int largeTitleSymbolSide(const QFont& body);

/// The large title line at the top of a page.
QLabel* pageTitle(const QString& text);

/// Scrolls `area` to show whichever of its widgets takes the focus, also when the focus comes from
/// outside the area (Tab from the sidebar into a page scrolled to its end). Sideways the area shows as
/// much of its start as still shows the control whole, and of a tab bar the current tab, also as the
/// arrow keys move along the tabs. In a list (an item view)
/// that is the row whose widget holds the focused control, and the current row when the keyboard
/// moves the focus onto the list itself.
void keepFocusInView(QAbstractScrollArea* area);

/// A page's column and the row of its title, the first row of the column.
struct PageLayout {
    QVBoxLayout* column = nullptr;
    /// Controls that belong beside the title (a page's "Refresh") go here, after it.
    QHBoxLayout* titleRow = nullptr;
};

/// Lays a page out as every page is laid out: a column without margins or spacing of its own whose
/// first row holds the title, so that titles keep their place from page to page.
PageLayout pageLayout(QWidget* page, const QString& title);

} // namespace corvane
