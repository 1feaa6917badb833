/*
 * Builds the Settings page: a titled page column holding a tab widget with the Privacy, MCP and
 * General tabs. Each tab is a separate view. The Privacy tab gets the shared model, the MCP tab
 * gets the running connection configuration, and the General tab gets the launch-at-login
 * controller and the optional updater.
 */
#include "settings/settings_view.hpp"

#include "kit/page_style.hpp"
#include "kit/symbol_icon.hpp"
#include "settings/general_settings_view.hpp"
#include "settings/launch_at_login_controller.hpp"
#include "settings/mcp_connection_settings_view.hpp"
#include "settings/privacy_settings_view.hpp"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace corvane {

SettingsView::SettingsView(AppModelInterface& model, UpdaterController* updater, QWidget* parent)
    : QWidget(parent), login_(new LaunchAtLoginController(this)) {
    setObjectName(QStringLiteral("settings"));
    QVBoxLayout* layout = pageLayout(this, QStringLiteral("Settings")).column;
    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("settingsTabs"));
    tabs_->setDocumentMode(true);
    tabs_->addTab(new PrivacySettingsView(model), symbolIcon("hand.raised"), tr("Privacy"));
    tabs_->addTab(new MCPConnectionSettingsView(MCPConnectionConfiguration::runningCopy()),
                  symbolIcon("link"), tr("MCP"));
    // The controller is built in the initializer list, before the body runs, so `*login_` already
    // exists when it is lent to the General tab.
    tabs_->addTab(new GeneralSettingsView(*login_, updater), symbolIcon("gearshape"), tr("General"));
    tabs_->setCurrentIndex(0);
    // A stretch factor of 1 gives the tabs all the column's spare height below the page title.
    layout->addWidget(tabs_, 1);
}

} // namespace corvane
