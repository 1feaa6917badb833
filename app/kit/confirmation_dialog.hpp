#pragma once

#include <QFont>
#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace corvane {

/// The texts of a confirmation: the title (the window's title, repeated in bold above the message),
/// the message, and the action the user confirms.
struct ConfirmationTexts {
    QString title;
    QString message;
    QString action;
};

/// Opens a window-modal confirmation of an action that deletes or exposes something: a warning icon,
/// the action (object name "confirm") drawn as destructive, and Cancel as the default and escape
/// button. The dialog is wide enough to show its whole title in the window's title bar. It deletes
/// itself once closed; `closed` learns whether the action was chosen.
QMessageBox* openConfirmation(QWidget* parent, const ConfirmationTexts& texts, const QString& objectName,
                              std::function<void(bool)> closed);

/// The narrowest a dialog may be for its title bar to show `title` whole, next to the window
/// manager's buttons.
int dialogWidthForTitle(const QString& title, const QFont& font);

} // namespace corvane
