/*
 * Tests for DashboardView, each built on the PagesTest fixture's `model`. A test publishes an
 * altered copy of `status()` through `model.publishStatus` and checks that labels, the MCP icon,
 * the automation note and the recent-error section follow it. No event processing happens between
 * the publish and the checks. Widgets are found by object name, with each status value label named
 * "value:" plus its row title. Button clicks are checked against the model's action counters.
 */
#include "dashboard/dashboard_view.hpp"
#include "qt_support/page_fixture.hpp"
#include "qt_support/shown_widgets.hpp"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvane {

using testing::namedChild;

namespace {

using testing::PagesTest;
using testing::sampleClient;
using testing::sampleError;

using DashboardTest = PagesTest;

// The fixture's starting status, before anything is published: the Status and Automation rows show
// the raw enum names (for example "notRunning"), not display words.
TEST_F(DashboardTest, PlaceholderStatusRows) {
    DashboardView page(model);
    const std::vector<std::pair<QString, QString>> rows = {
        {"MCP", "Active"},        {"Connected clients", "0"}, {"Last request", "None"},
        {"Status", "notRunning"}, {"Automation", "unknown"},  {"Windows", "0"},
        {"Sessions", "0"},
    };
    // Each row's label is found as "value:" plus its title, and a failure message names the row
    // whose value differed.
    for (const auto& [title, value] : rows) {
        EXPECT_EQ(namedChild<QLabel>(page, QStringLiteral("value:") + title)->text(), value)
            << title.toStdString();
    }
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("pauseButton"))->text(),
              QStringLiteral("Pause MCP changes"));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Corvane"));
}

TEST_F(DashboardTest, FollowsEveryPublishedStatus) {
    DashboardView page(model);
    // Starts from the fixture's status so that only the fields set below differ from what the page
    // already shows.
    BridgeStatus next = status();
    next.mcpState = MCPState::paused;
    next.terminalState = TerminalState::available;
    next.automationPermission = AutomationPermission::granted;
    // The row shows how many clients there are, so two sample clients give "2".
    next.connectedClients = {sampleClient(), sampleClient()};
    next.windowCount = 3;
    next.sessionCount = 5;
    // Only sessionCount reaches the Sessions row: with 5 sessions and 2 controllable, the label
    // reads "5".
    next.controllableSessionCount = 2;
    const UUID last = UUID::random();
    next.lastRequestId = last;
    // The checks follow at once with no event processing, so the page must update within this
    // publish call.
    model.publishStatus(next);

    EXPECT_EQ(namedChild<QLabel>(page, QStringLiteral("value:MCP"))->text(), QStringLiteral("Paused"));
    EXPECT_EQ(namedChild<QLabel>(page, QStringLiteral("value:Connected clients"))->text(),
              QStringLiteral("2"));
    EXPECT_EQ(namedChild<QLabel>(page, QStringLiteral("value:Last request"))->text(),
              QString::fromStdString(last.uuidString()));
    EXPECT_EQ(namedChild<QLabel>(page, QStringLiteral("value:Status"))->text(), QStringLiteral("available"));
    EXPECT_EQ(namedChild<QLabel>(page, QStringLiteral("value:Automation"))->text(),
              QStringLiteral("granted"));
    EXPECT_EQ(namedChild<QLabel>(page, QStringLiteral("value:Windows"))->text(), QStringLiteral("3"));
    EXPECT_EQ(namedChild<QLabel>(page, QStringLiteral("value:Sessions"))->text(), QStringLiteral("5"));
    // The pause button's label follows mcpState: "Pause" while active, "Resume" while paused.
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("pauseButton"))->text(),
              QStringLiteral("Resume MCP changes"));
}

// The icon is compared pixel by pixel. Paused must differ from active, both stay 16x16, and
// returning to active must give back exactly the first image, with nothing left over from the
// paused look.
TEST_F(DashboardTest, TheMCPRowsSymbolIsDimmedWhilePaused) {
    DashboardView page(model);
    auto* icon = page.findChild<QLabel*>(QStringLiteral("icon:MCP"));
    ASSERT_NE(icon, nullptr);
    const QImage active = icon->pixmap().toImage();
    EXPECT_EQ(active.size(), QSize(16, 16));
    BridgeStatus next = status();
    next.mcpState = MCPState::paused;
    model.publishStatus(next);
    const QImage paused = icon->pixmap().toImage();
    EXPECT_EQ(paused.size(), QSize(16, 16));
    EXPECT_NE(paused, active);
    next.mcpState = MCPState::active;
    model.publishStatus(next);
    EXPECT_EQ(icon->pixmap().toImage(), active);
}

// The page is never shown, so visibility is tested with isHidden; isVisible would be false for
// every child of an unshown widget.
TEST_F(DashboardTest, AutomationNoteOnlyWhenDenied) {
    DashboardView page(model);
    auto* note = page.findChild<QLabel*>(QStringLiteral("automationNote"));
    ASSERT_NE(note, nullptr);
    // The note's text is checked before any publish, which shows the text is set even while the
    // note is hidden.
    EXPECT_EQ(note->text(),
              QStringLiteral("Terminal automation permission is required. Open System Settings > "
                             "Privacy & Security > Automation and allow Corvane."));
    // Of the three permission states, only denied shows the note; unknown hides it the same as
    // granted.
    const std::pair<AutomationPermission, bool> cases[] = {{AutomationPermission::denied, true},
                                                           {AutomationPermission::unknown, false},
                                                           {AutomationPermission::granted, false}};
    for (const auto& [permission, shown] : cases) {
        BridgeStatus next = status();
        next.automationPermission = permission;
        model.publishStatus(next);
        EXPECT_EQ(!note->isHidden(), shown) << rawValue(permission);
    }
}

TEST_F(DashboardTest, RecentErrorSectionShowsMessageAndSuggestionButNotTheCode) {
    DashboardView page(model);
    auto* section = page.findChild<QGroupBox*>(QStringLiteral("recentErrorSection"));
    ASSERT_NE(section, nullptr);
    // With no lastError in the starting status, the whole section starts hidden.
    EXPECT_TRUE(section->isHidden());

    BridgeStatus failing = status();
    failing.lastError = sampleError();
    model.publishStatus(failing);
    EXPECT_FALSE(section->isHidden());
    EXPECT_EQ(section->title(), QStringLiteral("Recent error"));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("recentErrorMessage"))->text(),
              QStringLiteral("The session was not found."));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("recentErrorSuggestion"))->text(),
              QStringLiteral("List sessions again and use a current session id."));
    // The error's code may appear in no label of the section; only its message and suggestion are
    // shown.
    for (QLabel* label : section->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QStringLiteral("SESSION_NOT_FOUND")));
    }
    // An error's texts may quote what a client sent: they are shown as they stand.
    failing.lastError->message = "No tab named <b>build</b>.";
    model.publishStatus(failing);
    auto* message = page.findChild<QLabel*>(QStringLiteral("recentErrorMessage"));
    EXPECT_EQ(message->text(), QStringLiteral("No tab named <b>build</b>."));
    // Plain text format makes the quoted "<b>" show as literal characters instead of bold markup;
    // the suggestion label is held to the same rule.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("recentErrorSuggestion"))->textFormat(), Qt::PlainText);

    // A status without lastError hides the section again, so it never keeps showing a stale error.
    BridgeStatus cleared = status();
    cleared.lastError.reset();
    model.publishStatus(cleared);
    EXPECT_TRUE(section->isHidden());
}

TEST_F(DashboardTest, PauseAndRefreshButtonsStartTheModelsActions) {
    DashboardView page(model);
    // One click on pause starts exactly one pause-or-resume and no refresh; the refresh control is
    // a QToolButton, not a QPushButton.
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("pauseButton")), Qt::LeftButton);
    EXPECT_EQ(model.pauseOrResumeCount, 1);
    EXPECT_EQ(model.refreshCount, 0);
    auto* refresh = page.findChild<QToolButton*>(QStringLiteral("refreshButton"));
    EXPECT_EQ(refresh->text(), QStringLiteral("Refresh"));
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_EQ(model.refreshCount, 1);
}

} // namespace
} // namespace corvane
