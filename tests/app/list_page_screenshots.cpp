/*
 * Renders the navigation window over a fake model and saves screenshots of the sessions and
 * history pages. They are taken first empty, then with four sample sessions and their request
 * records, and last with the pointer over one history row. sampleRecords builds records relative
 * to the current time, with varied tools, statuses and clients and with hard text: long commands,
 * multi-line output, errors and mixed scripts. save is called before `&& ok`, so every screenshot
 * is attempted even after a failure. The result is false if any save fails or no
 * RecentRequestsView is found.
 */
#include "list_page_screenshots.hpp"

#include "history/recent_requests_view.hpp"
#include "qt_support/fake_app_model.hpp"
#include "qt_support/sample_session.hpp"
#include "shell/app_navigation.hpp"

#include <QApplication>
#include <QTest>

namespace corvane {

namespace {

std::vector<MCPRequestRecord> sampleRecords(const std::vector<TerminalSession>& sessions) {
    const Date now = currentDate();
    const ClientIdentitySummary app("Corvane.app");
    std::vector<MCPRequestRecord> records;
    // Each record can name an index into `sessions` or no session, and comes from the stdio client
    // unless another client is given.
    auto add = [&](ToolName tool, int secondsAgo, RequestStatus status, std::optional<std::size_t> session,
                   const ClientIdentitySummary& who =
                       ClientIdentitySummary("MCP stdio client", "1.0.0")) -> MCPRequestRecord& {
        MCPRequestRecord record(UUID::random(), now - std::chrono::seconds(secondsAgo), who, tool,
                                session ? std::optional(sessions[*session].reference()) : std::nullopt,
                                status);
        // A record still processing has no completion time and no duration.
        if (status != RequestStatus::processing) {
            // Worked example: 3600 seconds ago gives 35 ms, and 3500 seconds ago gives 35 + 80 =
            // 115 ms.
            record.completedAt = record.receivedAt + std::chrono::milliseconds(35 + secondsAgo % 90);
            record.durationMilliseconds = 35 + secondsAgo % 90;
        }
        records.push_back(record);
        return records.back();
    };
    // Two records from Corvane.app three days ago, one second apart.
    add(ToolName::status, 3 * 86400, RequestStatus::readComplete, std::nullopt, app);
    add(ToolName::listSessions, 3 * 86400 - 1, RequestStatus::readComplete, std::nullopt, app);
    add(ToolName::createSession, 3600, RequestStatus::delivered, 0);
    add(ToolName::sendCommand, 3500, RequestStatus::delivered, 0).commandSummary = "cmake --build build -j8";
    add(ToolName::readOutput, 3400, RequestStatus::readComplete, 0).outputPreview =
        "[412/418] Linking CXX executable app/Corvane\n[413/418] Building CXX object "
        "tests/app/history_test.cpp.o\n"
        "[414/418] Linking CXX executable tests/app/corvane_app_tests\n[418/418] Linking CXX executable "
        "bench/history_list_bench\n"
        "ninja: build stopped: subcommand failed.";
    add(ToolName::sendKey, 3300, RequestStatus::delivered, 0);
    // A command far longer than a list row.
    add(ToolName::sendCommand, 3200, RequestStatus::delivered, 0).commandSummary =
        "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build -j4 && cd "
        "build "
        "&& ctest -R history --output-on-failure -j4 && ./bench/history_list_bench "
        "--benchmark_filter=Publish && ./bench/history_store_bench --benchmark_repetitions=5 "
        "--benchmark_report_aggregates_only=true && ./bench/relay_bench --quick && ./bench/capture_bench "
        "--quick && ./bench/tool_call_bench --quick --captures && echo every-bench-ran-and-the-whole-command-"
        "is-stored";
    // Its error names the same session as the record, sessions[2].
    MCPRequestRecord& failed = add(ToolName::sendCommand, 1800, RequestStatus::failed, 2);
    failed.commandSummary = "tail -f /var/log/syslog";
    failed.error = StructuredError(ErrorCode::scriptExecutionFailed,
                                   "Terminal.app could not complete the requested automation operation.",
                                   "terminal_send_command", sessions[2].reference(), true,
                                   "Check Terminal.app and automation permission, then retry.");
    MCPRequestRecord& rejected = add(ToolName::sendCommand, 1200, RequestStatus::rejected, 1);
    rejected.commandSummary = "npm test";
    rejected.error =
        StructuredError(ErrorCode::sessionBusy, "The session is busy.", "terminal_send_command",
                        sessions[1].reference(), true, "Wait for the running command to finish.");
    add(ToolName::captureScreen, 600, RequestStatus::readComplete, 1);
    add(ToolName::focusSession, 300, RequestStatus::delivered, 1, app);
    // Sets the command body rather than its summary, with several scripts and an emoji.
    add(ToolName::sendCommand, 60, RequestStatus::delivered, 3).commandBody =
        "echo 日本語 中文 한국어 emoji 🎉 gjpqy";
    add(ToolName::getActiveSession, 120, RequestStatus::readComplete, 1);
    // The newest record, still processing.
    add(ToolName::readOutput, 2, RequestStatus::processing, 1);
    return records;
}

} // namespace

bool takeListPageScreenshots(const QString& output, const SaveScreenshot& save) {
    FakeAppModel model;
    AppNavigation navigation(model);
    // Sized beyond the minimum so the pages have room for their content.
    navigation.resize(AppNavigation::minimumWidth + 180, AppNavigation::minimumHeight + 200);
    navigation.show();

    bool ok = true;
    model.setSelectedSection(AppSection::sessions);
    // The save runs before ok is read, so a failed screenshot does not skip the rest.
    ok = save(navigation, output + QStringLiteral("/sessions-empty.png")) && ok;
    model.setSelectedSection(AppSection::history);
    ok = save(navigation, output + QStringLiteral("/history-empty.png")) && ok;

    // The third session has an empty title, and the fourth has a title of 240 UTF-16 units cut
    // from a repeated mixed-script phrase.
    const std::vector<TerminalSession> sessions = {
        testing::sampleSession("corvane — build", "/dev/ttys003", 1, 1, false, SessionPermission::allowed),
        testing::sampleSession("npm test", "/dev/ttys004", 1, 2, true, SessionPermission::managed),
        testing::sampleSession("", "/dev/ttys007", 2, 1, false, SessionPermission::readOnly),
        testing::sampleSession(QStringLiteral("ビルド 日志 🎉 make -j8 && ctest --output-on-failure ")
                                   .repeated(6)
                                   .left(240)
                                   .toStdString(),
                               "/dev/ttys009", 3, 1, false, SessionPermission::allowed),
    };
    // Sessions are published before the records that refer to them.
    model.publishSessions(sessions);
    model.publishRecords(sampleRecords(sessions));
    model.setSelectedSection(AppSection::sessions);
    ok = save(navigation, output + QStringLiteral("/sessions.png")) && ok;
    model.setSelectedSection(AppSection::history);
    ok = save(navigation, output + QStringLiteral("/history.png")) && ok;

    // The pointer over the long command's row, which must look as it does without the pointer.
    if (auto* list = navigation.findChild<RecentRequestsView*>()) {
        // A fixed row index, which depends on how the view orders the sample records.
        const QModelIndex longRow = list->model()->index(7, 0);
        list->scrollTo(longRow);
        QApplication::processEvents();
        QTest::mouseMove(list->viewport(), list->visualRect(longRow).center());
        // Emitted directly as well, so the view's reaction to entering the row happens before the
        // grab, whether or not the synthetic move produced it.
        emit list->entered(longRow);
        ok = save(navigation, output + QStringLiteral("/history-hover.png")) && ok;
    } else {
        // Without the list view no hover screenshot is taken, which counts as a failure.
        ok = false;
    }
    return ok;
}

} // namespace corvane
