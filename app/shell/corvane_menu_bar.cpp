/*
 * Builds the tray menu from the model's status and rebuilds all of its items from scratch on every
 * statusChanged. The permission submenu is made once in the constructor and put back after each
 * clear. The status lines, the pause switch and the other items are added again by each rebuild,
 * with new connections each time.
 */
#include "shell/corvane_menu_bar.hpp"

#include "about/about_panel.hpp"
#include "settings/system_settings_link.hpp"

namespace corvane {

// Any state other than active, not only paused, gives the pause symbol.
std::string_view menuBarExtraSymbol(const BridgeStatus& status) {
    return status.mcpState == MCPState::active ? "terminal.fill" : "pause.circle";
}

CorvaneMenuBar::CorvaneMenuBar(AppModelInterface& model, std::function<void()> openMainWindow,
                               QWidget* parent)
    : QMenu(parent), model_(model), openMainWindow_(std::move(openMainWindow)) {
    setObjectName(QStringLiteral("menuBarExtra"));
    permissionPanes_ = new QMenu(tr("Open Permission Settings"), this);
    const std::pair<SystemSettingsLink, QString> paneItems[] = {
        {SystemSettingsLink::accessibility, tr("Accessibility")},
        {SystemSettingsLink::automation, tr("Automation")},
        {SystemSettingsLink::screenRecording, tr("Screen Recording")},
    };
    // Each lambda captures its own link by value, so each item opens its own pane.
    for (const auto& [link, title] : paneItems) {
        QAction* item = permissionPanes_->addAction(title);
        connect(item, &QAction::triggered, this, [link] { open(link); });
    }
    connect(&model_, &AppModelInterface::statusChanged, this, &CorvaneMenuBar::rebuild);
    // Fills the menu from the current status before any publication arrives.
    rebuild();
}

void CorvaneMenuBar::rebuild() {
    clear();
    const BridgeStatus& status = model_.status();
    const bool active = status.mcpState == MCPState::active;

    // A disabled action serves as a read-only status line.
    auto textLine = [this](const QString& text) { addAction(text)->setEnabled(false); };
    textLine(active ? tr("MCP Active") : tr("MCP Paused"));
    textLine(tr("Managed sessions: ") + QString::number(status.controllableSessionCount));
    textLine(tr("Clients: ") + QString::number(status.connectedClients.size()));
    // The error line appears only while the status carries an error, and it shows the error's
    // code, not its message.
    if (status.lastError) {
        const std::string_view code = rawValue(status.lastError->code);
        // The explicit length is needed because a string_view need not end in a null character.
        textLine(tr("Last error: ") + QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size())));
    }
    addSeparator();

    QAction* pause = addAction(active ? tr("Pause changes") : tr("Resume changes"));
    connect(pause, &QAction::triggered, this, [this] { model_.pauseOrResume(); });

    // clear() leaves the submenu alone (its action belongs to it): it is only put back in place.
    addMenu(permissionPanes_);

    QAction* openWindow = addAction(tr("Open Corvane"));
    connect(openWindow, &QAction::triggered, this, [this] {
        // An empty callback leaves the item doing nothing instead of throwing
        // std::bad_function_call.
        if (openMainWindow_) {
            openMainWindow_();
        }
    });
    addSeparator();
    QAction* about = addAction(tr("About Corvane"));
    connect(about, &QAction::triggered, this, [] { AboutPanel::show(); });
}

} // namespace corvane
