#pragma once

#include "shell/app_model_interface.hpp"

#include <QMenu>
#include <functional>

namespace corvane {

/// The tray icon's SF Symbol: "terminal.fill" while the bridge is active, "pause.circle" while paused.
std::string_view menuBarExtraSymbol(const BridgeStatus& status);

/// The menu of the tray icon: the bridge's state at a glance, the pause switch, the permission panes,
/// the main window and the About window. Rebuilt whenever the model publishes the status.
class CorvaneMenuBar : public QMenu {
    Q_OBJECT
public:
    /// `openMainWindow` brings the main window forward; it creates no window.
    CorvaneMenuBar(AppModelInterface& model, std::function<void()> openMainWindow, QWidget* parent = nullptr);

private:
    void rebuild();

    AppModelInterface& model_;
    std::function<void()> openMainWindow_;
    /// "Open Permission Settings": its items never change, so it is built once and kept.
    QMenu* permissionPanes_ = nullptr;
};

} // namespace corvane
