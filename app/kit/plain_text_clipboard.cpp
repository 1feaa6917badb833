/*
 * Replaces the system clipboard's contents with one plain-text string, clearing it before the text
 * is set.
 */
#include "kit/plain_text_clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane {

void copyPlainText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
}

} // namespace corvane
