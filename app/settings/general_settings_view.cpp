/*
 * Builds the General settings page. PermissionSettingsRow is one fixed-width button beside an
 * instruction, and a click opens its SystemSettingsLink. GeneralSettingsView stacks a Permissions
 * section, a Startup section bound to a LaunchAtLoginController and, only when an updater is
 * given, an Updates section. The checkboxes hold no state of their own: a click asks the
 * controller or updater for the change, then redrawLogin or redrawUpdates copies the resulting
 * state back, and the changed and checkFinished signals trigger the same redraws.
 */
#include "settings/general_settings_view.hpp"

#include "kit/page_style.hpp"
#include "kit/symbol_icon.hpp"
#include "settings/settings_components.hpp"
#include "updates/updater_controller.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace corvane {

PermissionSettingsRow::PermissionSettingsRow(SystemSettingsLink link, const char* icon,
                                             const QString& buttonTitle, const QString& instruction,
                                             QWidget* parent)
    : QWidget(parent), link_(link) {
    // The object name carries the button title, so the Accessibility row is named
    // "permission:Accessibility".
    setObjectName(QStringLiteral("permission:") + buttonTitle);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    button_ = new QPushButton(symbolIcon(icon), buttonTitle);
    button_->setFixedWidth(buttonWidth);
    button_->setStyleSheet(QStringLiteral("text-align: left;"));
    // The lambda reads link_, which is fixed when the row is made.
    connect(button_, &QPushButton::clicked, this, [this] { open(link_); });
    row->addWidget(button_, 0, Qt::AlignTop);
    auto* text = new QLabel(instruction);
    text->setObjectName(QStringLiteral("instruction"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    makeSecondary(text);
    // Lines up with the button's text, whose first line sits in the button's middle.
    text->setContentsMargins(
        0, std::max(0, (button_->sizeHint().height() - text->fontMetrics().height()) / 2), 0, 0);
    // Stretch 1 gives the instruction all the width beyond the fixed-width button.
    row->addWidget(text, 1);
}

GeneralSettingsView::GeneralSettingsView(LaunchAtLoginController& login, UpdaterController* updater,
                                         QWidget* parent)
    : QWidget(parent), login_(login), updater_(updater) {
    setObjectName(QStringLiteral("generalSettings"));
    // The page is made without a parent; adding it to the outer layout places it under this view.
    auto* page = new SettingsPage;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);

    auto* permissions = new SettingsSectionBlock(QStringLiteral("Permissions"));
    permissions->addWidget(new SettingsCaption(QStringLiteral(
        "Only these macOS Privacy & Security permissions are needed. After opening each panel, "
        "enable the item named Corvane unless the note says otherwise.")));
    permissions->addWidget(new PermissionSettingsRow(SystemSettingsLink::accessibility, "figure.wave",
                                                     tr("Accessibility"),
                                                     tr("Enable Corvane. This lets the app deliver special "
                                                        "keys such as arrows, Tab, Return, and Escape.")));
    permissions->addWidget(new PermissionSettingsRow(
        SystemSettingsLink::automation, "terminal", tr("Automation"),
        tr("Find Corvane, then enable both Terminal and System Events. This lets the app control Terminal "
           "sessions and send special keys.")));
    permissions->addWidget(new PermissionSettingsRow(
        SystemSettingsLink::screenRecording, "camera.viewfinder", tr("Screen Recording"),
        tr("Enable Corvane. This is only needed when using terminal_capture_screen to capture a Terminal "
           "window.")));
    page->addWidget(permissions);
    page->addDivider();

    auto* startup = new SettingsSectionBlock(QStringLiteral("Startup"));
    launchAtLogin_ = new QCheckBox(tr("Launch at login"));
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLogin"));
    // The box shows the login item's state, never the click: the controller decides.
    connect(launchAtLogin_, &QCheckBox::clicked, this, [this](bool checked) {
        login_.setEnabled(checked);
        // QCheckBox has already flipped itself before clicked is emitted; redrawing puts back
        // whatever the controller reports, so a failed change returns the box to its previous
        // state.
        redrawLogin();
    });
    startup->addWidget(launchAtLogin_);
    loginError_ = new QLabel;
    loginError_->setObjectName(QStringLiteral("loginError"));
    loginError_->setWordWrap(true);
    QPalette red = loginError_->palette();
    red.setColor(QPalette::WindowText, QColor(0xff, 0x3b, 0x30));
    loginError_->setPalette(red);
    startup->addWidget(loginError_);
    page->addWidget(startup);
    connect(&login_, &LaunchAtLoginController::changed, this, &GeneralSettingsView::redrawLogin);
    // The first redraw fills the box and error label from the state the controller read when it
    // was made.
    redrawLogin();

    // updater_ is checked only here; the Updates widgets, their lambdas and redrawUpdates exist
    // only when it is non-null, so later uses do not check it again.
    if (updater_) {
        page->addDivider();
        page->addWidget(updatesSection());
        // The last-checked label is refreshed only when a check finishes or the automatic-checks
        // box is clicked.
        connect(updater_, &UpdaterController::checkFinished, this, &GeneralSettingsView::redrawUpdates);
        redrawUpdates();
    }
}

QWidget* GeneralSettingsView::updatesSection() {
    auto* updates = new SettingsSectionBlock(QStringLiteral("Updates"));
    automaticChecks_ = new QCheckBox(tr("Check for updates automatically"));
    automaticChecks_->setObjectName(QStringLiteral("automaticChecks"));
    connect(automaticChecks_, &QCheckBox::clicked, this, [this](bool checked) {
        updater_->setAutomaticallyChecksForUpdates(checked);
        redrawUpdates();
    });
    updates->addWidget(automaticChecks_);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* check = new QPushButton(tr("Check for Updates…"));
    check->setObjectName(QStringLiteral("checkForUpdates"));
    connect(check, &QPushButton::clicked, this, [this] { updater_->checkForUpdates(); });
    row->addWidget(check);
    lastChecked_ = new QLabel;
    lastChecked_->setObjectName(QStringLiteral("lastChecked"));
    makeSecondary(lastChecked_);
    row->addWidget(lastChecked_);
    row->addStretch(1);
    updates->addLayout(row);

    // The caption names only the feed URL's host, read once when the section is built.
    updates->addWidget(new SettingsCaption(updatesCaption(updater_->feedUrl().host())));
    return updates;
}

QString GeneralSettingsView::updatesCaption(const QString& host) {
    return QStringLiteral("Corvane checks ") + host +
           QStringLiteral(" for a newer version and tells you when one is available, with a link to its "
                          "download page. It downloads and installs nothing itself.");
}

void GeneralSettingsView::redrawLogin() {
    launchAtLogin_->setChecked(login_.enabled());
    const std::optional<QString>& message = login_.errorMessage();
    // With no message the label is hidden as well as emptied, so it takes no room.
    loginError_->setText(message.value_or(QString()));
    loginError_->setVisible(message.has_value());
}

void GeneralSettingsView::redrawUpdates() {
    automaticChecks_->setChecked(updater_->automaticallyChecksForUpdates());
    const std::optional<QDateTime> last = updater_->lastUpdateCheckDate();
    // With no check so far, the label is hidden rather than showing an empty text.
    lastChecked_->setText(last ? tr("Last checked ") + lastCheckedText(*last, QLocale()) : QString());
    lastChecked_->setVisible(last.has_value());
}

QString GeneralSettingsView::lastCheckedText(const QDateTime& date, const QLocale& locale) {
    // The locale's long date without the weekday and with the month's short name: "Dec 12, 2026".
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Removes a weekday pattern, ddd or dddd, with a following comma or period and spaces; d and
    // dd for the day of the month stay. "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy", then "MMM d,
    // yyyy".
    format.remove(QRegularExpression(QStringLiteral("d{3,4}[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // The date and time are shown in the local time zone, whatever zone the given date carries.
    const QDateTime local = date.toLocalTime();
    // trimmed drops spaces left at either end, as when the weekday stood last in the format.
    return locale.toString(local.date(), format.trimmed()) + QStringLiteral(" ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace corvane
