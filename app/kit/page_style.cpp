#include "kit/page_style.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>

namespace corvane {

QString keepHyphenatedWordsWhole(QString text) {
    static constexpr QChar wordJoiner(0x2060);
    for (qsizetype at = text.size() - 2; at > 0; --at) {
        if (text[at] == QLatin1Char('-') && text[at - 1].isLetterOrNumber() &&
            text[at + 1].isLetterOrNumber()) {
            text.insert(at + 1, wordJoiner);
        }
    }
    return text;
}

void makeSecondary(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

void makeDestructive(QAbstractButton* button) {
    QPalette palette = button->palette();
    const QColor red(0xc0, 0x1c, 0x28);
    palette.setColor(QPalette::Active, QPalette::ButtonText, red);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, red);
    button->setPalette(palette);
    button->setProperty("destructive", true);
}

QFont largeTitleFont(const QFont& body) {
    QFont font = body;
    font.setPointSizeF(body.pointSizeF() * 2.0);
    return font;
}

int largeTitleSymbolSide(const QFont& body) {
    return QFontMetrics(largeTitleFont(body)).height() * 4 / 3;
}

QLabel* pageTitle(const QString& text) {
    auto* title = new QLabel(text);
    title->setObjectName(QStringLiteral("pageTitle"));
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.6);
    title->setFont(font);
    return title;
}

void keepFocusInView(QScrollArea* area) {
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        if (now && area->widget() && area->widget()->isAncestorOf(now)) {
            area->ensureWidgetVisible(now);
        }
    });
}

PageLayout pageLayout(QWidget* page, const QString& title) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, controlSpacing);
    row->setSpacing(controlSpacing);
    // At the row's top, so that a taller control beside it does not move it down.
    row->addWidget(pageTitle(title), 0, Qt::AlignTop);
    column->addLayout(row);
    return {column, row};
}

} // namespace corvane
