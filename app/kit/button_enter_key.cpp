#include "kit/button_enter_key.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace corvane {

namespace {

bool isEnter(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

/// The button that has the keyboard's focus and that Enter presses, if `watched` is one.
QAbstractButton* focusedButton(QObject* watched) {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || button != QApplication::focusWidget() || !button->isEnabled()) {
        return nullptr;
    }
    return qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button) ? button : nullptr;
}

} // namespace

ButtonEnterKey::ButtonEnterKey(QObject* parent) : QObject(parent) {}

bool ButtonEnterKey::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) {
        return false;
    }
    if (!isEnter(static_cast<const QKeyEvent&>(*event))) {
        return false;
    }
    QAbstractButton* button = focusedButton(watched);
    if (!button) {
        return false;
    }
    // Claiming the key in its shortcut check keeps a window's Enter shortcut from taking it; the key
    // press that follows presses the button.
    event->accept();
    if (type == QEvent::KeyPress && !static_cast<const QKeyEvent&>(*event).isAutoRepeat()) {
        button->click();
    }
    return true;
}

void useButtonEnterKey() {
    qApp->installEventFilter(new ButtonEnterKey(qApp));
}

} // namespace corvane
