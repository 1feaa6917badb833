/*
 * Lays out the dashboard page: a Refresh button, then Bridge, Terminal and Recent error groups
 * inside a scroll area, all fed from the model's BridgeStatus. addStatusRow builds each titled row
 * and files its value label in values_ under the title, and redraw looks the labels up by those
 * same titles, so a title must match exactly in both places. The constructor connects the model's
 * statusChanged signal to redraw and also calls redraw once, so the page is filled before the
 * first signal. The two buttons forward to the model's refreshAll and pauseOrResume.
 */
#include "dashboard/dashboard_view.hpp"

#include "kit/page_style.hpp"
#include "kit/symbol_icon.hpp"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Copies the view's bytes with an explicit length, since a string_view need not end in a null.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// Every row symbol is drawn at 16×16.
QLabel* iconLabel(const char* symbol) {
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(symbol).pixmap(16, 16));
    return icon;
}

} // namespace

DashboardView::DashboardView(AppModelInterface& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("dashboard"));
    const PageLayout layout = pageLayout(this, QStringLiteral("Corvane"));
    QVBoxLayout* outer = layout.column;
    QHBoxLayout* header = layout.titleRow;
    header->addStretch(1);
    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setText(tr("Refresh"));
    refresh->setIcon(symbolIcon("arrow.clockwise"));
    refresh->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Refresh only calls the model; the page's texts change only through redraw, on statusChanged.
    connect(refresh, &QToolButton::clicked, this, [this] { model_.refreshAll(); });
    header->addWidget(refresh);

    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);

    auto* bridge = new QGroupBox(tr("Bridge"));
    bridge->setObjectName(QStringLiteral("bridgeSection"));
    auto* bridgeRows = new QVBoxLayout(bridge);
    // Only the MCP row's icon is kept, because redraw swaps its picture between normal and dimmed.
    mcpIcon_ = addStatusRow(bridgeRows, QStringLiteral("MCP"), "bolt.horizontal");
    addStatusRow(bridgeRows, QStringLiteral("Connected clients"), "link");
    addStatusRow(bridgeRows, QStringLiteral("Last request"), "clock");
    pauseButton_ = new QPushButton;
    pauseButton_->setObjectName(QStringLiteral("pauseButton"));
    // The button starts without text; redraw sets its label from the current MCP state.
    connect(pauseButton_, &QPushButton::clicked, this, [this] { model_.pauseOrResume(); });
    auto* pauseRow = new QHBoxLayout;
    pauseRow->addWidget(pauseButton_);
    pauseRow->addStretch(1);
    bridgeRows->addLayout(pauseRow);
    sections->addWidget(bridge);

    auto* terminal = new QGroupBox(QStringLiteral("Terminal.app"));
    terminal->setObjectName(QStringLiteral("terminalSection"));
    auto* terminalRows = new QVBoxLayout(terminal);
    addStatusRow(terminalRows, QStringLiteral("Status"), "terminal");
    addStatusRow(terminalRows, QStringLiteral("Automation"), "lock.shield");
    addStatusRow(terminalRows, QStringLiteral("Windows"), "macwindow");
    addStatusRow(terminalRows, QStringLiteral("Sessions"), "rectangle.stack");
    // Shown only while automation permission is denied; redraw toggles it on every status.
    automationNote_ =
        new QLabel(tr("Terminal automation permission is required. Open System Settings > Privacy & "
                      "Security > Automation and allow Corvane."));
    automationNote_->setObjectName(QStringLiteral("automationNote"));
    automationNote_->setWordWrap(true);
    makeSecondary(automationNote_);
    terminalRows->addWidget(automationNote_);
    sections->addWidget(terminal);

    recentError_ = new QGroupBox(tr("Recent error"));
    recentError_->setObjectName(QStringLiteral("recentErrorSection"));
    auto* errorRows = new QVBoxLayout(recentError_);
    auto* errorLine = new QHBoxLayout;
    errorLine->addWidget(iconLabel("exclamationmark.triangle"));
    errorMessage_ = new QLabel;
    errorMessage_->setObjectName(QStringLiteral("recentErrorMessage"));
    // Plain text, so an error message containing markup characters shows literally.
    errorMessage_->setTextFormat(Qt::PlainText);
    errorMessage_->setWordWrap(true);
    errorLine->addWidget(errorMessage_, 1);
    errorRows->addLayout(errorLine);
    errorSuggestion_ = new QLabel;
    errorSuggestion_->setObjectName(QStringLiteral("recentErrorSuggestion"));
    errorSuggestion_->setTextFormat(Qt::PlainText);
    errorSuggestion_->setWordWrap(true);
    makeSecondary(errorSuggestion_);
    errorRows->addWidget(errorSuggestion_);
    sections->addWidget(recentError_);
    sections->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The area only scrolls: Tab goes to the controls in it, and the area follows the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    keepFocusInView(scroll);
    outer->addWidget(scroll, 1);

    // Every status publication rewrites all the labels from the current status. The direct call
    // right after fills them before any signal arrives.
    connect(&model_, &AppModelInterface::statusChanged, this, &DashboardView::redraw);
    redraw();
}

// The object names "icon:" and "value:" plus the title let each row's widgets be found by name.
// The value label is registered in values_ under the exact title, which is the key redraw uses. A
// second row with the same title would replace the first entry in values_, leaving the earlier
// label without updates.
QLabel* DashboardView::addStatusRow(QVBoxLayout* layout, const QString& title, const char* symbol) {
    auto* row = new QHBoxLayout;
    QLabel* icon = iconLabel(symbol);
    icon->setObjectName(QStringLiteral("icon:") + title);
    row->addWidget(icon);
    row->addWidget(new QLabel(title));
    row->addStretch(1);
    auto* value = new QLabel;
    value->setObjectName(QStringLiteral("value:") + title);
    value->setTextFormat(Qt::PlainText);
    // Values can be selected with the mouse for copying but take no keyboard focus.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    makeSecondary(value);
    row->addWidget(value);
    layout->addLayout(row);
    values_[title] = value;
    return icon;
}

// Reads the whole status each time and writes every label. values_[...] with a title that was
// never registered would insert a null pointer, so every title used here must first pass through
// addStatusRow.
void DashboardView::redraw() {
    const BridgeStatus& status = model_.status();
    const bool active = status.mcpState == MCPState::active;
    // Any state other than active reads as Paused.
    values_[QStringLiteral("MCP")]->setText(active ? tr("Active") : tr("Paused"));
    // While paused the row's symbol is dimmed, so the state shows at a glance. A new picture repaints
    // the whole section, so it is only set when the state changed.
    if (mcpIconActive_ != active) {
        mcpIconActive_ = active;
        mcpIcon_->setPixmap(
            symbolIcon("bolt.horizontal").pixmap(16, 16, active ? QIcon::Normal : QIcon::Disabled));
    }
    // Shows the number of connected clients; for example, two clients give "2".
    values_[QStringLiteral("Connected clients")]->setText(QString::number(status.connectedClients.size()));
    // Shows the last request's id as its UUID string, or None before any request.
    values_[QStringLiteral("Last request")]->setText(
        status.lastRequestId ? QString::fromStdString(status.lastRequestId->uuidString()) : tr("None"));
    pauseButton_->setText(active ? tr("Pause MCP changes") : tr("Resume MCP changes"));

    values_[QStringLiteral("Status")]->setText(text(rawValue(status.terminalState)));
    values_[QStringLiteral("Automation")]->setText(text(rawValue(status.automationPermission)));
    values_[QStringLiteral("Windows")]->setText(QString::number(status.windowCount));
    values_[QStringLiteral("Sessions")]->setText(QString::number(status.sessionCount));
    // The note appears only for the denied state; every other permission state hides it.
    automationNote_->setVisible(status.automationPermission == AutomationPermission::denied);

    // The whole group hides when there is no error. Its labels keep their old texts while hidden
    // and are rewritten before it shows again.
    recentError_->setVisible(status.lastError.has_value());
    if (status.lastError) {
        errorMessage_->setText(QString::fromStdString(status.lastError->message));
        errorSuggestion_->setText(QString::fromStdString(status.lastError->recoverySuggestion));
    }
}

} // namespace corvane
