#pragma once

#include <QString>

namespace corvane {

/// Replaces the clipboard's contents (the clipboard, not the primary selection) with one plain-text
/// string. What the clipboard does with it is not checked.
void copyPlainText(const QString& text);

} // namespace corvane
