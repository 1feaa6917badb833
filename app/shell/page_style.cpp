/*
 * Helpers that give page labels a shared look: a dimmed secondary text colour and a bold, enlarged
 * title.
 */
#include "shell/page_style.hpp"

#include <QLabel>
#include <QPalette>

namespace corvane {

void makeSecondary(QLabel* label) {
    QPalette palette = label->palette();
    // The dimmed colour is the placeholder colour of the label's own palette, so it follows the
    // active style.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

QLabel* pageTitle(const QString& text) {
    auto* title = new QLabel(text);
    title->setObjectName(QStringLiteral("pageTitle"));
    QFont font = title->font();
    font.setBold(true);
    // The title is 1.6 times the default size; a 10 pt default becomes 16 pt.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    title->setFont(font);
    return title;
}

} // namespace corvane
