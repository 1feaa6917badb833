#include "kit/confirmation_dialog.hpp"

#include "kit/page_style.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

namespace corvane {

namespace {

/// Room the title bar takes beside the title: the window icon and the window manager's buttons.
constexpr int titleBarControlsWidth = 160;
/// Title bars set their text larger and bolder than the body text.
constexpr double titleBarFontScale = 1.2;
constexpr int narrowestDialogWidth = 420;

} // namespace

int dialogWidthForTitle(const QString& title, const QFont& font) {
    QFont titleBar = font;
    titleBar.setBold(true);
    titleBar.setPointSizeF(font.pointSizeF() * titleBarFontScale);
    return std::max(narrowestDialogWidth,
                    QFontMetrics(titleBar).horizontalAdvance(title) + titleBarControlsWidth);
}

QMessageBox* openConfirmation(QWidget* parent, const ConfirmationTexts& texts, const QString& objectName,
                              std::function<void(bool)> closed) {
    auto* dialog =
        new QMessageBox(QMessageBox::Warning, texts.title, texts.title, QMessageBox::NoButton, parent);
    dialog->setObjectName(objectName);
    dialog->setTextFormat(Qt::PlainText);
    dialog->setInformativeText(texts.message);
    if (auto* heading = dialog->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
    }
    QPushButton* confirm = dialog->addButton(texts.action, QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirm"));
    makeDestructive(confirm);
    dialog->addButton(QMessageBox::Cancel);
    dialog->setDefaultButton(QMessageBox::Cancel);
    dialog->setEscapeButton(QMessageBox::Cancel);

    // The message box sizes itself to its text; a spacer across its grid keeps the title whole.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        grid->addItem(new QSpacerItem(dialogWidthForTitle(texts.title, dialog->font()), 0, QSizePolicy::Fixed,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QMessageBox::finished, dialog, [dialog, confirm, closed = std::move(closed)] {
        closed(dialog->clickedButton() == confirm);
    });
    dialog->open();
    return dialog;
}

} // namespace corvane
