/*
 * Tests for HistoryView on the PagesTest fixture's model. A small set of records is published out
 * of order, and the tests check newest-first listing with ties broken by request id text, and
 * search across several record fields combined with the tool picker. They also check that an equal
 * republication causes no model signals, and that the Clear confirmation clears only when
 * confirmed. Other tests cover keyboard focus and scrolling, and the reset of search and picker
 * when the section is reopened through AppNavigation. Helpers find controls by object name and
 * read the list's records in display order.
 */
#include "history/history_view.hpp"
#include "qt_support/page_fixture.hpp"
#include "qt_support/shown_widgets.hpp"
#include "shell/app_navigation.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane {

using testing::namedChild;
using testing::shownMessageBox;
using testing::shownPage;

namespace {

using testing::PagesTest;

/// The page's controls, found by their object names.
RecentRequestsView* requestList(const QWidget& parent) {
    return namedChild<RecentRequestsView>(parent, QStringLiteral("recentRequests"));
}

QLineEdit* searchField(const QWidget& parent) {
    return namedChild<QLineEdit>(parent, QStringLiteral("searchField"));
}

QComboBox* toolPicker(const QWidget& parent) {
    return namedChild<QComboBox>(parent, QStringLiteral("toolPicker"));
}

QPushButton* clearButton(const QWidget& parent) {
    return namedChild<QPushButton>(parent, QStringLiteral("clearButton"));
}

// A fixed base time, so each record's time is set only by its offset in seconds and the expected
// order never depends on the clock.
const Date base = Date(std::chrono::seconds(1'800'000'000));

// Each record gets a fresh random id and a time `second` seconds after base; the status and client
// default to a completed read from a stdio client.
MCPRequestRecord record(ToolName tool, int second, RequestStatus status = RequestStatus::readComplete,
                        std::string client = "MCP stdio client") {
    return MCPRequestRecord(UUID::random(), base + std::chrono::seconds(second),
                            ClientIdentitySummary(std::move(client)), tool, std::nullopt, status);
}

// The list view's records in the order shown, reduced to tool names so an expected order is easy
// to write.
std::vector<ToolName> toolsShown(const HistoryView& page) {
    std::vector<ToolName> tools;
    for (const MCPRequestRecord& shown : requestList(page)->requests().records()) {
        tools.push_back(shown.toolName);
    }
    return tools;
}

class HistoryViewTest : public PagesTest {
protected:
    /// Five records of several kinds, published out of order.
    void publishSample() {
        // This record carries the fields the search cases look for: a session snapshot with an
        // upper-case id, a title and a tty, a command summary, and a command body that must never
        // match.
        MCPRequestRecord command = record(ToolName::sendCommand, 30, RequestStatus::delivered);
        command.sessionSnapshot = SessionReference(*UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
                                                   std::string("Build Shell"), std::string("/dev/pts/7"));
        command.commandSummary = "make check";
        command.commandBody = "make check SECRET=hunter2";
        MCPRequestRecord rejected = record(ToolName::sendKey, 40, RequestStatus::rejected);
        // The sample error is what makes the "session_not_found" search find only this record.
        rejected.error = testing::sampleError();
        MCPRequestRecord read = record(ToolName::readOutput, 20);
        read.outputPreview = "needle in the output";
        // The times are 10, 30, 40, 20 and 50, so newest first gives listSessions, sendKey,
        // sendCommand, readOutput, status.
        model.publishRecords({record(ToolName::status, 10, RequestStatus::readComplete, "Corvane.app"),
                              command, rejected, read,
                              record(ToolName::listSessions, 50, RequestStatus::readComplete, "Codex CLI")});
    }
};

TEST_F(HistoryViewTest, HeaderControls) {
    HistoryView page(model);
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("pageTitle"))->text(),
              QStringLiteral("Request History"));
    EXPECT_EQ(searchField(page)->placeholderText(), QStringLiteral("Search history"));
    EXPECT_EQ(clearButton(page)->text(), QStringLiteral("Clear"));
    EXPECT_TRUE(clearButton(page)->isEnabled());
    QStringList choices;
    for (int index = 0; index < toolPicker(page)->count(); ++index) {
        choices << toolPicker(page)->itemText(index);
    }
    // "All tools" at index 0, then one entry per tool. The search cases rely on these indices: 1
    // is terminal_status, 2 terminal_list_sessions, 7 terminal_read_output, 9
    // terminal_focus_session.
    EXPECT_EQ(choices, QStringList({"All tools", "terminal_status", "terminal_list_sessions",
                                    "terminal_get_active_session", "terminal_create_session",
                                    "terminal_send_command", "terminal_send_key", "terminal_read_output",
                                    "terminal_capture_screen", "terminal_focus_session"}));
    EXPECT_EQ(toolPicker(page)->currentIndex(), 0);
    EXPECT_EQ(requestList(page)->model()->rowCount(), 0);
}

TEST_F(HistoryViewTest, HeaderControlsKeepTheirDistance) {
    HistoryView page(model);
    // The page is sized and shown so that the layout has placed the header row before any
    // positions are measured.
    page.resize(900, 500);
    page.show();
    QCoreApplication::processEvents();
    auto* toolLabel = page.findChild<QLabel*>(QStringLiteral("toolLabel"));
    ASSERT_NE(toolLabel, nullptr);
    EXPECT_EQ(toolLabel->text(), QStringLiteral("Tool"));
    const auto left = [&](const QWidget* widget) { return widget->mapTo(&page, QPoint(0, 0)).x(); };
    const auto right = [&](const QWidget* widget) { return left(widget) + widget->width(); };
    // Left to right: search field, "Tool", the picker, Clear, each apart from the one before.
    const QWidget* row[] = {searchField(page), toolLabel, toolPicker(page), clearButton(page)};
    for (std::size_t index = 1; index < std::size(row); ++index) {
        // Each control must start at least 6 pixels after the previous one ends, measured in page
        // coordinates.
        EXPECT_GE(left(row[index]) - right(row[index - 1]), 6)
            << row[index - 1]->objectName().toStdString() << " touches "
            << row[index]->objectName().toStdString();
    }
}

TEST_F(HistoryViewTest, ListsEveryRecordNewestFirstAndFollowsPublications) {
    // Records published before the page is built must appear when it is built.
    publishSample();
    HistoryView page(model);
    EXPECT_EQ(toolsShown(page), (std::vector{ToolName::listSessions, ToolName::sendKey, ToolName::sendCommand,
                                             ToolName::readOutput, ToolName::status}));

    std::vector<MCPRequestRecord> next = model.records();
    // At 60 seconds it is newer than every sample record, so it must move to the front; the list
    // grows to six rows.
    next.push_back(record(ToolName::focusSession, 60, RequestStatus::processing));
    model.publishRecords(next);
    EXPECT_EQ(toolsShown(page).front(), ToolName::focusSession);
    EXPECT_EQ(requestList(page)->model()->rowCount(), 6);
}

/// The list scrolled away from its current row by the wheel: Tab onto the list brings the row the
/// keyboard is on, which shows the focus, back into view; a click on the list scrolls nothing.
TEST_F(HistoryViewTest, TabOntoTheListShowsTheRowTheKeyboardIsOn) {
    HistoryView page(model);
    std::vector<MCPRequestRecord> records;
    // 120 records, enough that the first row scrolls out of a 480-pixel-high page.
    for (int second = 0; second < 120; ++second) {
        records.push_back(record(ToolName::status, second));
    }
    model.publishRecords(records);
    page.resize(700, 480);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    RecentRequestsView* list = requestList(page);
    const QRect viewport = list->viewport()->rect();
    const auto currentRowShown = [&] {
        return list->currentIndex().isValid() && viewport.intersects(list->visualRect(list->currentIndex()));
    };
    // By the pointer, then by the wheel: the focus stays off the list.
    list->scrollToBottom();
    QCoreApplication::processEvents();
    // The first row must be off-screen, or the Tab check below could pass without any scrolling.
    ASSERT_FALSE(viewport.intersects(list->visualRect(list->model()->index(0, 0))));

    clearButton(page)->setFocus(Qt::OtherFocusReason);
    // Tab from Clear has to land on the list, which makes the list next after Clear in tab order.
    QTest::keyClick(clearButton(page), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_TRUE(testing::waitUntil(currentRowShown, std::chrono::seconds(5)));

    // Scrolled away again and focused by a click: the list stays where it is.
    QTest::keyClick(list, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_NE(QApplication::focusWidget(), list);
    list->scrollToBottom();
    QCoreApplication::processEvents();
    const int scrolled = list->verticalScrollBar()->value();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, viewport.center());
    QCoreApplication::processEvents();
    // Processed twice so that anything queued while handling the click has also run before the
    // scroll position is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
}

TEST_F(HistoryViewTest, EqualRepublicationRebuildsNothing) {
    publishSample();
    HistoryView page(model);
    QSignalSpy viewModelChanges(&page.viewModel(), &HistoryViewModel::changed);
    QSignalSpy resets(requestList(page)->model(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(requestList(page)->model(), &QAbstractItemModel::dataChanged);
    // Republishes an equal copy of the current records; neither the view model nor the list's item
    // model may signal a change.
    model.publishRecords(std::vector<MCPRequestRecord>(model.records()));
    EXPECT_EQ(viewModelChanges.count(), 0);
    EXPECT_EQ(resets.count() + changed.count(), 0);
}

TEST_F(HistoryViewTest, EqualTimesAreOrderedByTheGreaterIdText) {
    std::vector<MCPRequestRecord> records;
    // Four records share one time. Their ids are compared as text, descending: FF, A0, 9F, 0A,
    // with "A0" ahead of "9F" because 'A' sorts after '9'.
    for (const char* id : {"0A000000-0000-4000-8000-000000000000", "FF000000-0000-4000-8000-000000000000",
                           "9F000000-0000-4000-8000-000000000000", "A0000000-0000-4000-8000-000000000000"}) {
        MCPRequestRecord same = record(ToolName::status, 5);
        same.requestId = *UUID::parse(id);
        records.push_back(same);
    }
    // At 6 seconds this record is newer than the four ties, so it heads the list.
    records.push_back(record(ToolName::sendKey, 6));
    model.publishRecords(records);
    HistoryView page(model);
    std::vector<std::string> shown;
    for (const MCPRequestRecord& row : requestList(page)->requests().records()) {
        shown.push_back(row.requestId.uuidString());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{
                         records[4].requestId.uuidString(), "FF000000-0000-4000-8000-000000000000",
                         "A0000000-0000-4000-8000-000000000000", "9F000000-0000-4000-8000-000000000000",
                         "0A000000-0000-4000-8000-000000000000"}));
}

TEST_F(HistoryViewTest, SearchAndToolChoice) {
    publishSample();
    HistoryView page(model);
    const struct {
        QString query;
        int tool;
        std::vector<ToolName> shown;
    } cases[] = {
        // A lower-case query finds the upper-case session id, and the title and tty.
        {QStringLiteral("6f9619ff-8b86"), 0, {ToolName::sendCommand}},
        {QStringLiteral("build shell"), 0, {ToolName::sendCommand}},
        {QStringLiteral("pts/7"), 0, {ToolName::sendCommand}},
        // The client's name and the error code are searched.
        {QStringLiteral("corvane.app"), 0, {ToolName::status}},
        {QStringLiteral("session_not_found"), 0, {ToolName::sendKey}},
        // Command text only through its summary; bodies and previews are not searched.
        {QStringLiteral("make check"), 0, {ToolName::sendCommand}},
        {QStringLiteral("hunter2"), 0, {}},
        {QStringLiteral("needle"), 0, {}},
        // The query is used as typed: one space matches only values holding a space.
        {QStringLiteral(" "),
         0,
         {ToolName::listSessions, ToolName::sendKey, ToolName::sendCommand, ToolName::readOutput}},
        {QStringLiteral("terminal_"),
         0,
         {ToolName::listSessions, ToolName::sendKey, ToolName::sendCommand, ToolName::readOutput,
          ToolName::status}},
        {QString(), 7, {ToolName::readOutput}},
        {QStringLiteral("codex"), 2, {ToolName::listSessions}},
        {QStringLiteral("codex"), 1, {}},
        {QString(), 9, {}},
    };
    for (const auto& [query, tool, shown] : cases) {
        // The picker is set before the text, so each expectation sees both filters of that case
        // applied together.
        toolPicker(page)->setCurrentIndex(tool);
        searchField(page)->setText(query);
        EXPECT_EQ(toolsShown(page), shown) << "query '" << query.toStdString() << "' tool " << tool;
    }
    // Clearing both filters brings back all five rows, so filtering hid rows without removing
    // them.
    searchField(page)->clear();
    toolPicker(page)->setCurrentIndex(0);
    EXPECT_EQ(requestList(page)->model()->rowCount(), 5);
}

TEST_F(HistoryViewTest, DismissingClearDeletesNothingAndConfirmingEmptiesTheList) {
    publishSample();
    HistoryView page(model);
    page.show();
    // The page is shown first so that Clear can open its confirmation dialog over it.
    QTest::mouseClick(clearButton(page), Qt::LeftButton);
    QMessageBox* dialog = shownMessageBox(page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete Corvane history?"));
    EXPECT_EQ(dialog->informativeText(),
              QStringLiteral("This does not change Terminal scrollback or shell history."));
    ASSERT_NE(dialog->escapeButton(), nullptr);
    // Escape maps to Cancel, and the deleting button is found by object name "confirm" with the
    // destructive role.
    EXPECT_EQ(dialog->escapeButton(), dialog->button(QMessageBox::Cancel));
    auto* remove = dialog->findChild<QPushButton*>(QStringLiteral("confirm"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QStringLiteral("Delete History"));
    EXPECT_EQ(dialog->buttonRole(remove), QMessageBox::DestructiveRole);

    QTest::keyClick(dialog, Qt::Key_Escape);
    // Closed, the confirmation is deleted, and the next Clear opens a new one.
    EXPECT_TRUE(testing::waitUntil([&] { return page.findChild<QMessageBox*>() == nullptr; }));
    EXPECT_EQ(model.clearHistoryCount, 0);
    EXPECT_EQ(requestList(page)->model()->rowCount(), 5);

    QTest::mouseClick(clearButton(page), Qt::LeftButton);
    ASSERT_NE(shownMessageBox(page), nullptr);
    shownMessageBox(page)->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
    // Confirming calls the model's clear once, and the list is already empty without any new
    // publication.
    EXPECT_EQ(model.clearHistoryCount, 1);
    EXPECT_EQ(requestList(page)->model()->rowCount(), 0);
    // Closed, the confirmation is deleted.
    EXPECT_TRUE(testing::waitUntil([&] { return page.findChild<QMessageBox*>() == nullptr; }));

    // Requests made afterwards appear again.
    model.publishRecords({record(ToolName::status, 70)});
    EXPECT_EQ(requestList(page)->model()->rowCount(), 1);
}

TEST_F(HistoryViewTest, ReturningToTheSectionStartsANewSearch) {
    publishSample();
    AppNavigation navigation(model);
    model.setSelectedSection(AppSection::history);
    auto* page = qobject_cast<HistoryView*>(shownPage(navigation));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(requestList(*page)->model()->rowCount(), 5);
    // "codex" with picker index 2 (terminal_list_sessions) narrows the list to one row before
    // leaving the section.
    searchField(*page)->setText(QStringLiteral("codex"));
    toolPicker(*page)->setCurrentIndex(2);
    EXPECT_EQ(requestList(*page)->model()->rowCount(), 1);

    model.setSelectedSection(AppSection::sessions);
    model.setSelectedSection(AppSection::history);
    // The page is looked up again on return; its search field is empty, the picker is back at "All
    // tools", and all five rows show.
    page = qobject_cast<HistoryView*>(shownPage(navigation));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(searchField(*page)->text().isEmpty());
    EXPECT_EQ(toolPicker(*page)->currentIndex(), 0);
    EXPECT_EQ(requestList(*page)->model()->rowCount(), 5);
}

} // namespace
} // namespace corvane
