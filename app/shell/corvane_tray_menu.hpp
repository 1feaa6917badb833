#pragma once

#include "kit/app_model_interface.hpp"

#include <QMenu>
#include <functional>

namespace corvane {

/// The tray icon's SF Symbol: "terminal.fill" while the bridge is active, "pause.circle" while paused.
std::string_view menuBarExtraSymbol(const BridgeStatus& status);

/// The tray icon's picture for a status: the application icon while active; while paused the same icon
/// dimmed, with the pause symbol on a light disc in its corner, so the two differ on any panel colour.
QIcon menuBarExtraIcon(const BridgeStatus& status);
/// Where the paused icon's badge lies in a square picture of `side` pixels: inside it, clear of its
/// outer edges.
QRect menuBarExtraBadge(int side);
/// The largest paused icon whose pause bars are drawn for its size rather than from the symbol.
inline constexpr int smallBadgeSide = 20;
/// The pixels between the small paused icon's two pause bars: a gap of the badge's colour.
inline constexpr int smallPauseBarGap = 2;
/// Where the two pause bars and the gap between them lie in a small paused icon of `side` pixels.
QRect menuBarExtraSmallPauseBars(int side);

/// The menu of the tray icon: the bridge's state at a glance, the pause switch, the permission panes,
/// the main window and the About window. Its items are made once; every publication of the status
/// updates their texts and states in place, so an open menu stays open under the poll.
class CorvaneTrayMenu : public QMenu {
    Q_OBJECT
public:
    /// `openMainWindow` brings the main window forward; it creates no window.
    CorvaneTrayMenu(AppModelInterface& model, std::function<void()> openMainWindow,
                    QWidget* parent = nullptr);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void update();

    AppModelInterface& model_;
    std::function<void()> openMainWindow_;
    QAction* stateLine_ = nullptr;
    QAction* managedSessionsLine_ = nullptr;
    QAction* clientsLine_ = nullptr;
    /// Shown only while the status carries a last error.
    QAction* lastErrorLine_ = nullptr;
    QAction* pauseItem_ = nullptr;
};

} // namespace corvane
