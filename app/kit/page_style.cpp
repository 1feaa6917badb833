#include "kit/page_style.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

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

namespace {

/// Scrolls a list to its current row when the keyboard moves the focus onto it. A click that focuses
/// the list scrolls nothing, so that the row under the pointer stays where it was pressed.
class CurrentRowInView : public QObject {
public:
    explicit CurrentRowInView(QAbstractItemView* list) : QObject(list), list_(list) {
        list->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == list_ && event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
                // After the list's own handling, which may make a row current.
                QMetaObject::invokeMethod(
                    list_,
                    [list = list_] {
                        if (list->hasFocus() && list->currentIndex().isValid()) {
                            list->scrollTo(list->currentIndex());
                        }
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    QAbstractItemView* list_;
};

/// The room the area keeps between a control it scrolls to and the viewport's edge.
constexpr int roomAtTheEdge = 50;

/// Scrolls `area` to show `control` whole. Sideways, of the places that do, the one that shows most of
/// the area's start: going back left from the far right of a page wider than its window shows its left
/// part again (the sidebar, the title's start) rather than stopping just past the control.
void showWithTheStart(QScrollArea* area, QWidget* control) {
    area->ensureWidgetVisible(control, roomAtTheEdge, roomAtTheEdge);
    const int viewportWidth = area->viewport()->width();
    const int spare = viewportWidth - control->width();
    if (spare < 0) {
        return;
    }
    const int right = control->mapTo(area->widget(), QPoint(control->width(), 0)).x();
    QScrollBar* bar = area->horizontalScrollBar();
    const int leastShowingIt = std::max(0, right - viewportWidth + std::min(roomAtTheEdge, spare / 2));
    if (leastShowingIt < bar->value()) {
        bar->setValue(leastShowingIt);
    }
}

} // namespace

void keepFocusInView(QAbstractScrollArea* area) {
    if (auto* list = qobject_cast<QAbstractItemView*>(area)) {
        new CurrentRowInView(list);
        QObject::connect(qApp, &QApplication::focusChanged, list, [list](QWidget*, QWidget* now) {
            if (!now || now == list || !list->viewport()->isAncestorOf(now)) {
                return;
            }
            QWidget* row = now;
            while (row->parentWidget() != list->viewport()) {
                row = row->parentWidget();
            }
            const QModelIndex index = list->indexAt(row->geometry().center());
            if (index.isValid()) {
                list->scrollTo(index);
            }
        });
        return;
    }
    auto* scroll = qobject_cast<QScrollArea*>(area);
    Q_ASSERT_X(scroll, "keepFocusInView", "a list or a scroll area");
    if (!scroll) {
        return;
    }
    QObject::connect(qApp, &QApplication::focusChanged, scroll, [scroll](QWidget*, QWidget* now) {
        if (now && scroll->widget() && scroll->widget()->isAncestorOf(now)) {
            showWithTheStart(scroll, now);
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
