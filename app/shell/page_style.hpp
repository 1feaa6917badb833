#pragma once

#include <QString>

class QAbstractButton;
class QLabel;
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

/// The large title line at the top of a page.
QLabel* pageTitle(const QString& text);

} // namespace corvane
