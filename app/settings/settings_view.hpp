#pragma once

#include "kit/app_model_interface.hpp"

#include <QWidget>

class QTabWidget;

namespace corvane {

class LaunchAtLoginController;
class UpdaterController;

/// The Settings section: the tabs "Privacy", "MCP" and "General", starting on "Privacy". It reads the
/// login item's state afresh each time it is made.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    /// `updater` may be null (no updater: the General tab leaves out its "Updates" section).
    SettingsView(AppModelInterface& model, UpdaterController* updater, QWidget* parent = nullptr);

    LaunchAtLoginController& login() const { return *login_; }

private:
    QTabWidget* tabs_ = nullptr;
    LaunchAtLoginController* login_ = nullptr;
};

} // namespace corvane
