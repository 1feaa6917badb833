#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace corvane {

/// Shows a label in the secondary (dimmed) text colour.
void makeSecondary(QLabel* label);

/// The large title line at the top of a page.
QLabel* pageTitle(const QString& text);

} // namespace corvane
