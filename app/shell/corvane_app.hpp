#pragma once

#include "onboarding/first_run_controller.hpp"
#include "shell/app_model.hpp"
#include "shell/main_window.hpp"

#include <QObject>
#include <QSettings>
#include <memory>
#include <optional>

class QSystemTrayIcon;

namespace corvane {

class CorvaneTrayMenu;

/// The application: its model, its first-run state, the main window and the tray icon with its menu.
/// It carries out the onboarding's completion and hooks the application's end to the model's clean-up.
class CorvaneApp : public QObject {
    Q_OBJECT
public:
    static constexpr const char* menuBarEnabledKey = "menuBarEnabled";

    CorvaneApp(QSettings& defaults, AppModelContext context, QObject* parent = nullptr);
    ~CorvaneApp() override;

    AppModel& model() { return *model_; }
    FirstRunController& firstRun() { return firstRun_; }
    MainWindow& mainWindow() { return *window_; }

    /// Stores the choice, saves it into the settings in force, then runs the start-up sequence.
    /// `started` runs once the sequence's first refresh is published.
    void completeOnboarding(SessionPolicy policy, AppModel::Completion started = {});

    /// Brings the main window forward; creates none.
    void openMainWindow();

private:
    void updateTrayIcon();

    QSettings& defaults_;
    FirstRunController firstRun_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<CorvaneTrayMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    std::optional<MCPState> trayState_;
};

} // namespace corvane
