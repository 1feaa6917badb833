#include "shell/corvane_tray_menu.hpp"

#include "about/about_panel.hpp"
#include "kit/symbol_icon.hpp"
#include "settings/system_settings_link.hpp"

#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace corvane {

std::string_view menuBarExtraSymbol(const BridgeStatus& status) {
    return status.mcpState == MCPState::active ? "terminal.fill" : "pause.circle";
}

QRect menuBarExtraBadge(int side) {
    // A pixel of room on the outer edges: a smoothed disc drawn up to the edge spills past it, and
    // tray hosts cut what touches their slot's edge.
    const int margin = std::max(1, side / 16);
    const int badge = side * 5 / 8;
    return {side - margin - badge, side - margin - badge, badge, badge};
}

namespace {

constexpr QColor pauseBarColour(0x23, 0x26, 0x29);

/// The pause sign drawn for a badge of a few pixels: two solid bars on whole pixels with a gap of the
/// disc between them. The symbol's own drawing, scaled this far down, blurs into a striped box.
void drawSmallPauseBars(QPainter& painter, const QRect& bars) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int barWidth = (bars.width() - smallPauseBarGap) / 2;
    painter.fillRect(QRect(bars.left(), bars.top(), barWidth, bars.height()), pauseBarColour);
    painter.fillRect(QRect(bars.right() + 1 - barWidth, bars.top(), barWidth, bars.height()), pauseBarColour);
    painter.restore();
}

} // namespace

QRect menuBarExtraSmallPauseBars(int side) {
    const QRect badge = menuBarExtraBadge(side);
    const int barWidth = std::max(1, badge.width() / 5);
    const int width = 2 * barWidth + smallPauseBarGap;
    const int height = badge.height() - 2 * std::max(2, badge.height() / 5);
    return {badge.left() + (badge.width() - width) / 2, badge.top() + (badge.height() - height) / 2, width,
            height};
}

QIcon menuBarExtraIcon(const BridgeStatus& status) {
    const QIcon application = symbolIcon("terminal.fill");
    if (status.mcpState == MCPState::active) {
        return application;
    }
    const QIcon pause = symbolIcon(menuBarExtraSymbol(status));
    QIcon composed;
    // Tray hosts ask for slots of 16 to 20 px as well as the usual sizes: each small one is drawn for
    // its size, not scaled from a larger picture.
    for (const int side : {16, 18, 20, 22, 24, 32, 48, 64}) {
        QPixmap picture(side, side);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPixmap(0, 0, application.pixmap(side, side, QIcon::Disabled));
        const QRect disc = menuBarExtraBadge(side);
        const int badge = disc.width();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xf5, 0xf5, 0xf5));
        painter.drawEllipse(disc);
        if (side <= smallBadgeSide) {
            drawSmallPauseBars(painter, menuBarExtraSmallPauseBars(side));
        } else {
            const int inset = std::max(1, badge / 8);
            pause.paint(&painter, disc.adjusted(inset, inset, -inset, -inset));
        }
        painter.end();
        composed.addPixmap(picture);
    }
    return composed;
}

CorvaneTrayMenu::CorvaneTrayMenu(AppModelInterface& model, std::function<void()> openMainWindow,
                                 QWidget* parent)
    : QMenu(parent), model_(model), openMainWindow_(std::move(openMainWindow)) {
    setObjectName(QStringLiteral("menuBarExtra"));

    auto textLine = [this] {
        QAction* line = addAction(QString());
        line->setEnabled(false);
        return line;
    };
    stateLine_ = textLine();
    managedSessionsLine_ = textLine();
    clientsLine_ = textLine();
    lastErrorLine_ = textLine();
    addSeparator();

    pauseItem_ = addAction(QString());
    connect(pauseItem_, &QAction::triggered, this, [this] { model_.pauseOrResume(); });

    QMenu* permissionPanes = addMenu(tr("Open Permission Settings"));
    const std::pair<SystemSettingsLink, QString> paneItems[] = {
        {SystemSettingsLink::accessibility, tr("Accessibility")},
        {SystemSettingsLink::automation, tr("Automation")},
        {SystemSettingsLink::screenRecording, tr("Screen Recording")},
    };
    for (const auto& [link, title] : paneItems) {
        QAction* item = permissionPanes->addAction(title);
        connect(item, &QAction::triggered, this, [link] { open(link); });
    }

    QAction* openWindow = addAction(tr("Open Corvane"));
    connect(openWindow, &QAction::triggered, this, [this] {
        if (openMainWindow_) {
            openMainWindow_();
        }
    });
    addSeparator();
    QAction* about = addAction(tr("About Corvane"));
    connect(about, &QAction::triggered, this, [] { AboutPanel::show(); });

    connect(&model_, &AppModelInterface::statusChanged, this, &CorvaneTrayMenu::update);
    update();
}

void CorvaneTrayMenu::update() {
    const BridgeStatus& status = model_.status();
    const bool active = status.mcpState == MCPState::active;
    stateLine_->setText(active ? tr("MCP Active") : tr("MCP Paused"));
    managedSessionsLine_->setText(tr("Managed sessions: ") +
                                  QString::number(status.controllableSessionCount));
    clientsLine_->setText(tr("Clients: ") + QString::number(status.connectedClients.size()));
    if (status.lastError) {
        const std::string_view code = rawValue(status.lastError->code);
        lastErrorLine_->setText(tr("Last error: ") +
                                QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size())));
    }
    // Showing or hiding a line changes the menu's size; an open menu keeps its shape until it closes.
    if (!isVisible()) {
        lastErrorLine_->setVisible(status.lastError.has_value());
    }
    pauseItem_->setText(active ? tr("Pause changes") : tr("Resume changes"));
}

void CorvaneTrayMenu::hideEvent(QHideEvent* event) {
    QMenu::hideEvent(event);
    update();
}

} // namespace corvane
