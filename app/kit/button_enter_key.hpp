#pragma once

#include <QObject>

namespace corvane {

/// Enter (Return, or the keypad's Enter) presses the push or tool button that has the keyboard's
/// focus, as Space does, ahead of any shortcut of its window: with Back focused, Enter goes back
/// even where Enter otherwise means the default action. On anything else Enter goes where it went
/// before (a window's default action, a dialog's default button).
class ButtonEnterKey : public QObject {
    Q_OBJECT
public:
    explicit ButtonEnterKey(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;
};

/// Installs one ButtonEnterKey on the application. Call once, after the QApplication exists.
void useButtonEnterKey();

} // namespace corvane
