#pragma once

#include "settings/launch_at_login_controller.hpp"
#include "settings/system_settings_link.hpp"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace corvane {

class UpdaterController;

/// One shortcut to a privacy pane: a 210 px button with the pane's icon and name, and what to do there.
class PermissionSettingsRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int buttonWidth = 210;

    PermissionSettingsRow(SystemSettingsLink link, const char* icon, const QString& buttonTitle,
                          const QString& instruction, QWidget* parent = nullptr);

    SystemSettingsLink link() const { return link_; }

private:
    SystemSettingsLink link_;
    QPushButton* button_ = nullptr;
};

/// The "General" settings tab: the permission shortcuts, the login item and, when the application has
/// an updater, the update controls.
class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    /// `updater` may be null: the "Updates" section is then left out.
    GeneralSettingsView(LaunchAtLoginController& login, UpdaterController* updater,
                        QWidget* parent = nullptr);


    /// What the updater does, for the caption under its controls.
    static QString updatesCaption(const QString& host);

    /// The text after "Last checked ": the date in the locale's abbreviated style, the time in its short
    /// one.
    static QString lastCheckedText(const QDateTime& date, const QLocale& locale);

private:
    QWidget* updatesSection();
    void redrawLogin();
    void redrawUpdates();

    LaunchAtLoginController& login_;
    UpdaterController* updater_ = nullptr;
    QCheckBox* launchAtLogin_ = nullptr;
    QLabel* loginError_ = nullptr;
    QCheckBox* automaticChecks_ = nullptr;
    QLabel* lastChecked_ = nullptr;
};

} // namespace corvane
