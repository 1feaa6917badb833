#include "kit/page_style.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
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

/// The part of `control` the keyboard acts on, in `content`'s coordinates: a tab bar's current tab, a
/// text field's cursor, else the whole control.
QRect focusedPart(QWidget* control, QWidget* content) {
    QRect part = control->rect();
    const QRect cursor = control->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    if (auto* tabs = qobject_cast<QTabBar*>(control); tabs && tabs->currentIndex() >= 0) {
        part = tabs->tabRect(tabs->currentIndex());
    } else if (cursor != control->QWidget::inputMethodQuery(Qt::ImCursorRectangle).toRect()) {
        part = cursor;
    }
    return part.translated(control->mapTo(content, QPoint(0, 0)));
}

/// Where a scroll bar at `value` over a viewport `length` long goes to show the span from `start`
/// to `end`: nowhere where it shows whole; its start where it is longer than the viewport; else just
/// far enough to show it whole with some room round it.
int valueShowing(int value, int length, int start, int end) {
    if (start >= value && end <= value + length) {
        return value;
    }
    const int spare = length - (end - start);
    if (spare < 0) {
        return start;
    }
    const int room = std::min(roomAtTheEdge, spare / 2);
    return start < value ? std::max(0, start - room) : end + room - length;
}

/// Scrolls `area` to show the focused part of `control` whole. Sideways, of the places that do, the
/// one that shows most of the area's start: going back left from the far right of a page wider than
/// its window shows its left part again (the sidebar, the title's start) rather than stopping just
/// past the control.
void showWithTheStart(QScrollArea* area, QWidget* control) {
    const QRect part = focusedPart(control, area->widget());
    const QSize viewport = area->viewport()->size();
    QScrollBar* across = area->horizontalScrollBar();
    int x = valueShowing(across->value(), viewport.width(), part.left(), part.right() + 1);
    if (x != across->value()) {
        // Sideways, as far towards the start as still shows the part whole.
        const int spare = viewport.width() - part.width();
        if (spare >= 0) {
            x = std::max(0, part.right() + 1 + std::min(roomAtTheEdge, spare / 2) - viewport.width());
        }
        across->setValue(x);
    }
    QScrollBar* down = area->verticalScrollBar();
    down->setValue(valueShowing(down->value(), viewport.height(), part.top(), part.bottom() + 1));
}

/// Keeps the current tab of `tabs` in view in `area` while the keyboard moves along the tabs.
void followCurrentTab(QScrollArea* area, QTabBar* tabs) {
    const QString mark = QStringLiteral("tabsFollowedBy%1").arg(quintptr(area), 0, 16);
    if (tabs->findChild<QObject*>(mark, Qt::FindDirectChildrenOnly)) {
        return;
    }
    auto* follower = new QObject(tabs);
    follower->setObjectName(mark);
    QObject::connect(tabs, &QTabBar::currentChanged, follower, [area = QPointer<QScrollArea>(area), tabs] {
        if (area && tabs->hasFocus() && area->widget() && area->widget()->isAncestorOf(tabs)) {
            showWithTheStart(area, tabs);
        }
    });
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
            // Tab reaches the control through the area, which then scrolls to the whole control
            // its own way (to the middle of one wider than the viewport): the part is shown again
            // after that, before anything is drawn.
            QMetaObject::invokeMethod(
                scroll,
                [scroll, control = QPointer<QWidget>(now)] {
                    if (control && control->hasFocus() && scroll->widget() &&
                        scroll->widget()->isAncestorOf(control)) {
                        showWithTheStart(scroll, control);
                    }
                },
                Qt::QueuedConnection);
            if (auto* tabs = qobject_cast<QTabBar*>(now)) {
                followCurrentTab(scroll, tabs);
            }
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
