/*
 * Checks the shell's application model against a fake terminal automation, with the runtime, data,
 * config and temp folders and the user defaults all inside one temporary directory per test. Each
 * model comes from makeModel. It wires in a prompter that records each permission prompt, consent
 * handlers that log into a vector, and a 20 ms poll interval, and it counts every polled signal.
 * The model's operations are asynchronous, so tests drive them through runAndWait or waitUntil,
 * which spin until a completion callback fires. Tests write documents to disk before making a
 * model, because start-up reads them, then check records, sessions, status, settings, files, log
 * lines and the socket.
 */
#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/uuid.hpp"
#include "platform/platform_error.hpp"
#include "qt_support/qt_test_support.hpp"
#include "qt_support/shown_widgets.hpp"
#include "shell/app_model.hpp"
#include "shell/corvane_app.hpp"
#include "shell/corvane_tray_menu.hpp"
#include "support/call_bounds.hpp"
#include "support/captured_log.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_terminal_automation.hpp"

#include <QEventLoop>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane {

using testing::shownNavigation;
using testing::shownOnboarding;

namespace {

namespace fs = std::filesystem;
using Operation = FakeTerminalAutomation::Operation;

// Only the tty and window id vary; every other snapshot field is fixed, so two tabs differ only in
// what the tests look at.
TerminalTabSnapshot tab(const std::string& tty, std::int64_t windowId) {
    return TerminalTabSnapshot(tty, windowId, 1, 1, "shell", false, true);
}

// The record is marked delivered and received an hour ago, with completedAt equal to receivedAt;
// the summary lets a test tell saved records apart after a load.
MCPRequestRecord savedRecord(const std::string& summary) {
    MCPRequestRecord record(UUID::random(), std::chrono::system_clock::now() - std::chrono::hours(1),
                            ClientIdentitySummary("Earlier client"), ToolName::sendCommand, std::nullopt,
                            RequestStatus::delivered);
    record.completedAt = record.receivedAt;
    record.commandSummary = summary;
    return record;
}

// Matches on requestId alone, so a record reloaded from disk still counts even if other fields
// were normalized on the way.
bool containsRecord(const std::vector<MCPRequestRecord>& records, const UUID& requestId) {
    return std::any_of(records.begin(), records.end(),
                       [&](const MCPRequestRecord& record) { return record.requestId == requestId; });
}

// nlohmann::json::parse throws on malformed input, so this is used only on documents the model
// itself has written.
nlohmann::json readJSON(const fs::path& path) {
    std::ifstream file(path);
    return nlohmann::json::parse(file);
}

/// A model over a fake adapter, with every folder and the user defaults inside a temporary folder.
class AppModelTest : public ::testing::Test {
protected:
    // The test application must exist before any Qt object is made, and the root must be valid
    // before the four folders are created under it.
    void SetUp() override {
        testing::testApplication();
        ASSERT_TRUE(root.isValid());
        for (const char* folder : {"run", "data", "config", "tmp"}) {
            fs::create_directories(fs::path(root.path().toStdString()) / folder);
        }
        // Replaces the run folder's permissions with owner-only access, as a runtime folder
        // holding the control socket is expected to have.
        fs::permissions(path("run"), fs::perms::owner_all, fs::perm_options::replace);
        // Each model receives this map through its context, so every path the model resolves lands
        // under the temporary root and never in the user's real folders.
        environment = {{"XDG_RUNTIME_DIR", path("run")},
                       {"XDG_DATA_HOME", path("data")},
                       {"XDG_CONFIG_HOME", path("config")},
                       {"TMPDIR", path("tmp")},
                       {"HOME", root.path().toStdString()}};
        // Two tabs in windows 11 and 12, so every successful session listing yields exactly two
        // sessions unless a test changes the fake.
        automation->setTabs({tab("/dev/ttys001", 11), tab("/dev/ttys002", 12)});
    }

    std::string path(const char* name) const { return (fs::path(root.path().toStdString()) / name).string(); }
    fs::path supportFolder() const { return fs::path(path("data")) / "Corvane"; }
    fs::path settingsFile() const { return supportFolder() / "settings.json"; }
    fs::path historyFile() const { return supportFolder() / "history.json"; }

    // Each callback appends its name in the order the model calls it and grants the prompt; the
    // two automation prompts forward to the consent callbacks when they are set, which is how the
    // consents vector gets filled.
    StartupPermissionPrompter recordingPrompter() {
        return StartupPermissionPrompter(
            [this] {
                prompts.push_back("accessibility");
                return true;
            },
            [this] {
                prompts.push_back("screenCapture");
                return true;
            },
            [this](const AutomationConsent& consent) {
                prompts.push_back("terminalAutomation");
                if (consent.requestTerminalAccess) {
                    consent.requestTerminalAccess();
                }
            },
            [this](const AutomationConsent& consent) {
                prompts.push_back("systemEventsAutomation");
                if (consent.requestSystemEventsAccess) {
                    consent.requestSystemEventsAccess();
                }
            });
    }

    // Whether the model starts on its own depends on onboardingCompleted in the fixture's
    // defaults, so tests set that value before calling this; the clock defaults to the real one
    // but can be a fake.
    std::unique_ptr<AppModel> makeModel(Clock clock = currentDate) {
        AppModelContext context(std::move(clock));
        context.environment = environment;
        context.defaults = &defaults;
        context.automation = automation;
        context.automationConsent = {[this] { consents.push_back("terminal"); },
                                     [this] { consents.push_back("systemEvents"); }};
        // A short interval keeps the waits on poll counts brief.
        context.pollInterval = std::chrono::milliseconds(20);
        auto model = std::make_unique<AppModel>(recordingPrompter(), std::move(context));
        // Counts every poll round, so waitForPolls can wait for new rounds rather than a fixed
        // time.
        QObject::connect(model.get(), &AppModel::polled, [this] { ++polls; });
        return model;
    }

    // The settings document is written first, and the history store is given the same settings, so
    // the history is written under the rules the model will later load it with.
    void saveDocuments(PrivacyRetentionSettings settings, const std::vector<MCPRequestRecord>& history) {
        PrivacySettingsStore(settingsFile(), currentDate).save(settings);
        HistoryStore(historyFile(), currentDate).save(history, settings);
    }

    /// Settings that keep the history with its command texts, and one record of an earlier run.
    MCPRequestRecord saveHistoryOfAnEarlierRun() {
        // Persistent history with command bodies stored, so the saved record survives the save and
        // a later load.
        PrivacyRetentionSettings saved;
        saved.persistentHistoryEnabled = true;
        saved.storeCommandBody = true;
        const MCPRequestRecord earlier = savedRecord("kept across runs");
        saveDocuments(saved, {earlier});
        return earlier;
    }

    /// Whether something accepts connections on the control socket.
    bool controlSocketAccepts() {
        // The same path that the socket tests check by name: the application folder under the
        // runtime folder.
        const std::string socket =
            (fs::path(path("run")) / "app.corvane.Corvane" / "control-v1.sock").string();
        // The address is zero-initialized and the copy stops one byte short of the buffer, so
        // sun_path always ends in a null byte.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket.copy(address.sun_path, sizeof(address.sun_path) - 1);
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A successful connect means a listener is present; the descriptor is closed either way,
        // so repeated checks leak nothing.
        const bool accepted = client >= 0 && ::connect(client, reinterpret_cast<const sockaddr*>(&address),
                                                       sizeof(address)) == 0;
        if (client >= 0) {
            ::close(client);
        }
        return accepted;
    }

    // The target counts from the current total, so polls that already happened do not satisfy the
    // wait; a failed ASSERT here ends only this helper, and the calling test goes on.
    void waitForPolls(int count) {
        const int target = polls + count;
        ASSERT_TRUE(testing::waitUntil([&] { return polls >= target; }));
    }

    // The operation receives a callback that sets done; if the operation never calls it, the wait
    // times out and the assertion fails.
    template <class Operation> void runAndWait(Operation operation) {
        bool done = false;
        operation([&] { done = true; });
        ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    }

    // Members are initialized in declaration order, so root exists before defaults builds its path
    // from it.
    QTemporaryDir root;
    Environment environment;
    // An INI file under the root, so onboardingCompleted and sessionPolicy never touch the user's
    // real defaults.
    QSettings defaults{QString::fromStdString(path("defaults.ini")), QSettings::IniFormat};
    // The model receives this shared pointer through its context, so a test can change tabs,
    // handlers or failures after the model is made.
    std::shared_ptr<FakeTerminalAutomation> automation = std::make_shared<FakeTerminalAutomation>();
    std::vector<std::string> prompts;
    std::vector<std::string> consents;
    int polls = 0;
};

// This is the order in which the model runs the prompts, which differs from the order the
// callbacks are passed to the prompter.
const std::vector<std::string> promptOrder = {"terminalAutomation", "systemEventsAutomation", "screenCapture",
                                              "accessibility"};

// No onboardingCompleted value is set, so making the model must start only the socket server.
TEST_F(AppModelTest, BeforeOnboardingOnlyTheSocketServerRuns) {
    auto model = makeModel();
    EXPECT_TRUE(controlSocketAccepts());
    EXPECT_TRUE(fs::exists(fs::path(path("run")) / "app.corvane.Corvane" / "control-v1.sock"));
    // Processes events for about 100 ms, long enough for several 20 ms polls if polling had
    // started, so zero polls shows it did not.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(polls, 0);
    EXPECT_TRUE(automation->calls().empty());
    EXPECT_TRUE(model->records().empty());
    EXPECT_EQ(model->status().terminalState, TerminalState::notRunning);
    EXPECT_EQ(model->status().lastRequestId, std::nullopt);
    EXPECT_EQ(model->selectedSection(), AppSection::dashboard);
}

// Persistent history is enabled, so the saved record is loaded; the selective policy lets the test
// check how new tabs are registered.
TEST_F(AppModelTest, WithOnboardingCompletedStartUpLoadsPromptsOnceRefreshesAndPolls) {
    PrivacyRetentionSettings saved;
    saved.persistentHistoryEnabled = true;
    saved.storeCommandBody = true;
    saved.retentionDays = 30;
    saved.sessionPolicy = SessionPolicy::selective;
    const MCPRequestRecord earlier = savedRecord("make test");
    saveDocuments(saved, {earlier});
    defaults.setValue(QStringLiteral("onboardingCompleted"), true);

    auto model = makeModel();
    // The first poll comes after start-up has loaded the documents, run the prompts and refreshed,
    // so all of those can be checked from here.
    waitForPolls(1);
    EXPECT_EQ(prompts, promptOrder);
    EXPECT_EQ(consents, (std::vector<std::string>{"terminal", "systemEvents"}))
        << "the adapter's consent handlers reach the automation requests";
    // The model holds the normalized form of what was loaded, so the comparison uses normalized().
    EXPECT_EQ(model->settings(), saved.normalized());

    // The saved history is kept, followed by the start-up refresh's two records.
    const std::vector<MCPRequestRecord>& records = model->records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].requestId, earlier.requestId);
    EXPECT_EQ(records[1].toolName, ToolName::status);
    EXPECT_EQ(records[2].toolName, ToolName::listSessions);

    // Tabs seen for the first time are registered under the saved policy.
    ASSERT_EQ(model->sessions().size(), 2u);
    for (const TerminalSession& session : model->sessions()) {
        EXPECT_EQ(session.permission, SessionPermission::readOnly);
    }
    EXPECT_EQ(model->status().terminalState, TerminalState::available);

    // A second start runs no second round of prompts but refreshes again.
    bool refreshed = false;
    model->start([&] { refreshed = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return refreshed; }));
    EXPECT_EQ(prompts, promptOrder);
    EXPECT_EQ(consents.size(), 2u);
    // 3 records before the second start, plus the new refresh's two, gives 5.
    EXPECT_EQ(model->records().size(), 5u);
}

// A malformed settings document next to a history saved with persistent history on, to show the
// model falls back to default settings and, under them, ignores the saved history.
TEST_F(AppModelTest, AnUnreadableSettingsDocumentLeavesTheDefaults) {
    fs::create_directories(supportFolder());
    std::ofstream(settingsFile()) << "{ not json";
    HistoryStore(historyFile(), currentDate).save({savedRecord("kept")}, [] {
        PrivacyRetentionSettings persistent;
        persistent.persistentHistoryEnabled = true;
        return persistent;
    }());
    defaults.setValue(QStringLiteral("onboardingCompleted"), true);

    auto model = makeModel();
    waitForPolls(1);
    EXPECT_EQ(model->settings(), PrivacyRetentionSettings());
    EXPECT_EQ(model->records().size(), 2u); // the saved history is not loaded under the defaults
    for (const TerminalSession& session : model->sessions()) {
        // Under the default policy, new tabs are not registered read-only, unlike under the
        // selective policy in the saved document.
        EXPECT_NE(session.permission, SessionPermission::readOnly);
    }
    // The history file is left in place even though it was not loaded.
    EXPECT_TRUE(fs::exists(historyFile()));
}

// refreshAll works before start; each refresh adds one status record and one session-list record
// under the application's own client name, with no version.
TEST_F(AppModelTest, RefreshAllAddsExactlyTwoRecordsAndThePollNone) {
    auto model = makeModel();
    runAndWait([&](auto done) { model->refreshAll(done); });
    const std::vector<MCPRequestRecord> records = model->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].toolName, ToolName::status);
    EXPECT_EQ(records[1].toolName, ToolName::listSessions);
    for (const MCPRequestRecord& record : records) {
        EXPECT_EQ(record.client.name, "Corvane.app");
        EXPECT_EQ(record.client.version, std::nullopt);
    }
    EXPECT_EQ(model->sessions().size(), 2u);

    defaults.setValue(QStringLiteral("onboardingCompleted"), true);
    model->start();
    // Start-up's refresh brings the count from 2 to 4; three further poll rounds leave it
    // unchanged, which shows polls record nothing.
    waitForPolls(3);
    const std::size_t afterStart = model->records().size();
    EXPECT_EQ(afterStart, 4u);
    waitForPolls(3);
    EXPECT_EQ(model->records().size(), afterStart);
}

// The session listing is held until the test releases it, to prove the status is published without
// waiting for the sessions.
TEST_F(AppModelTest, ARefreshPublishesTheStatusBeforeItAsksForTheSessions) {
    auto model = makeModel();
    std::vector<std::string> published;
    QObject::connect(model.get(), &AppModelInterface::statusChanged, [&] { published.push_back("status"); });
    QObject::connect(model.get(), &AppModelInterface::sessionsChanged,
                     [&] { published.push_back("sessions"); });
    std::promise<void> release;
    // A shared_future can be copied into the handler's lambda, while a std::future cannot, so the
    // handler is copyable and can wait on the promise.
    std::shared_future<void> released = release.get_future().share();
    automation->setHandler(Operation::listSessions,
                           [released] { released.wait_for(std::chrono::seconds(30)); });

    bool done = false;
    model->refreshAll([&] { done = true; });
    // The session list is held open: the status is out all the same.
    EXPECT_TRUE(testing::waitUntil([&] { return !published.empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(published, std::vector<std::string>{"status"});
    release.set_value();
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    EXPECT_EQ(published, (std::vector<std::string>{"status", "sessions"}));
    EXPECT_EQ(model->sessions().size(), 2u);
}

// Both status and listing fail, to show that a failed listing keeps the earlier two sessions and
// that the status becomes unavailable; the status is checked after a second failed round.
TEST_F(AppModelTest, AFailedSessionListKeepsTheEarlierSessions) {
    auto model = makeModel();
    runAndWait([&](auto done) { model->refreshAll(done); });
    ASSERT_EQ(model->sessions().size(), 2u);
    automation->failWith(Operation::listSessions, PlatformError("Corvane.AppleScript", -600));
    automation->failWith(Operation::status, PlatformError("Corvane.AppleScript", -600));
    runAndWait([&](auto done) { model->refreshAll(done); });
    EXPECT_EQ(model->sessions().size(), 2u);
    runAndWait([&](auto done) { model->refreshAll(done); });
    EXPECT_EQ(model->status().terminalState, TerminalState::unavailable);
}

// Record counts build up step by step: 2 after the first refresh, then 2 for each refresh that
// follows an action, plus one record for each focus.
TEST_F(AppModelTest, PermissionChangesAndFocusGoThroughTheBridgeAndRefresh) {
    auto model = makeModel();
    runAndWait([&](auto done) { model->refreshAll(done); });
    ASSERT_EQ(model->sessions().size(), 2u);
    const UUID blocked = model->sessions()[0].sessionId;
    const UUID other = model->sessions()[1].sessionId;

    // A permission change leaves no record of its own; the refresh after it adds its two.
    runAndWait([&](auto done) { model->setPermission(SessionPermission::blocked, blocked, done); });
    EXPECT_EQ(model->sessions()[0].permission, SessionPermission::blocked);
    EXPECT_EQ(model->records().size(), 4u);

    // A refused change is dropped and the refresh still runs.
    runAndWait([&](auto done) { model->setPermission(SessionPermission::allowed, UUID::random(), done); });
    EXPECT_EQ(model->records().size(), 6u);
    EXPECT_EQ(model->sessions()[0].permission, SessionPermission::blocked);

    // Focusing a blocked session is recorded as the application's own rejected request.
    runAndWait([&](auto done) { model->focus(blocked, done); });
    // The rejected focus record comes first at index 6, followed by the refresh's two, which gives
    // 9; the fake shows no focus call reached the automation.
    ASSERT_EQ(model->records().size(), 9u);
    const MCPRequestRecord& refused = model->records()[6];
    EXPECT_EQ(refused.toolName, ToolName::focusSession);
    EXPECT_EQ(refused.client.name, "Corvane.app");
    EXPECT_EQ(refused.status, RequestStatus::rejected);
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->code, ErrorCode::sessionNotAllowed);
    EXPECT_EQ(automation->count(Operation::focus), 0u);

    runAndWait([&](auto done) { model->focus(other, done); });
    // 9 plus the delivered focus record plus a refresh's two gives 12, with the focus record at
    // index 9.
    ASSERT_EQ(model->records().size(), 12u);
    EXPECT_EQ(model->records()[9].toolName, ToolName::focusSession);
    EXPECT_EQ(model->records()[9].status, RequestStatus::delivered);
    EXPECT_EQ(automation->count(Operation::focus), 1u);
}

// The first toggle starts from active and pauses; the second resumes, and each toggle refreshes
// the published status.
TEST_F(AppModelTest, PauseAndResumeFollowThePublishedState) {
    auto model = makeModel();
    runAndWait([&](auto done) { model->pauseOrResume(done); });
    EXPECT_EQ(model->status().mcpState, MCPState::paused);
    const std::size_t records = model->records().size();
    EXPECT_EQ(records, 2u); // only the refresh's own two records
    runAndWait([&](auto done) { model->pauseOrResume(done); });
    EXPECT_EQ(model->status().mcpState, MCPState::active);
}

// Two values are invalid together: zero retention days, and command bodies stored without
// persistent history. The model corrects both before publishing.
TEST_F(AppModelTest, SettingsSavesNormalizePublishAtOnceAndReachTheDocument) {
    auto model = makeModel();
    PrivacyRetentionSettings wanted;
    wanted.retentionDays = 0;
    wanted.storeCommandBody = true; // not allowed without persistent history
    wanted.sessionPolicy = SessionPolicy::selective;
    bool done = false;
    model->saveSettingsFromUI(wanted, [&] { done = true; });
    // Checked before the completion fires, which shows the normalized values are published at once
    // and the disk write comes afterwards.
    EXPECT_EQ(model->settings().retentionDays, 1);
    EXPECT_FALSE(model->settings().storeCommandBody);
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    const nlohmann::json document = readJSON(settingsFile());
    // A retention of zero is raised to one, and that value reaches the document on disk.
    EXPECT_EQ(document.dump().find("\"retentionDays\":1") != std::string::npos, true) << document.dump();

    // The saved values are the ones in force: a refresh publishes them again, and the policy
    // applies to tabs seen from now on.
    runAndWait([&](auto finished) { model->refreshAll(finished); });
    EXPECT_EQ(model->settings().retentionDays, 1);
    // The selective policy from the save applies to tabs the refresh registers, which here are all
    // tabs.
    for (const TerminalSession& session : model->sessions()) {
        EXPECT_EQ(session.permission, SessionPermission::readOnly);
    }
}

// Each save's retention is unique across the whole test, for example round 2 step 12 gives 2 * 12
// + 12 = 36, so the document shows which save came last.
TEST_F(AppModelTest, QuickSettingsChangesAreSavedInTheOrderTheyCameAndTheLastOneStays) {
    auto model = makeModel();
    // Rounds of quick steps, as a held stepper arrow makes them; persistent history flips with every
    // step, so that the history document shows which step's scrub ran last.
    constexpr int rounds = 20;
    constexpr int steps = 12;
    for (int round = 0; round < rounds; ++round) {
        int finished = 0;
        PrivacyRetentionSettings wanted;
        for (int step = 1; step <= steps; ++step) {
            wanted.retentionDays = round * steps + step;
            // Step 12 is last and even, so the last step in a round enables persistent history
            // only when the round is even; the history file's presence then shows which save's
            // scrub ran last.
            wanted.persistentHistoryEnabled = (round + step) % 2 == 0;
            model->saveSettingsFromUI(wanted, [&] { ++finished; });
        }
        // All twelve completions must arrive before the document is read, so every queued save has
        // finished.
        ASSERT_TRUE(testing::waitUntil([&] { return finished == steps; })) << "round " << round;
        EXPECT_EQ(readJSON(settingsFile())["settings"]["retentionDays"], wanted.retentionDays)
            << "round " << round;
        EXPECT_EQ(fs::exists(historyFile()), wanted.persistentHistoryEnabled) << "round " << round;
        // The settings in force are the last ones too: a refresh publishes them again.
        runAndWait([&](auto done) { model->refreshAll(done); });
        EXPECT_EQ(model->settings().retentionDays, wanted.retentionDays) << "round " << round;
    }
}

TEST_F(AppModelTest, AFailedSaveShowsTheNewValuesUntilTheNextRefreshAndIsLogged) {
    const testing::CapturedLog log;
    auto model = makeModel();
    // A folder with a child at the document's path makes the write fail, because a non-empty
    // folder cannot be replaced by a file.
    fs::create_directories(settingsFile() / "occupied"); // a folder where the document belongs
    PrivacyRetentionSettings wanted;
    wanted.retentionDays = 99;
    runAndWait([&](auto done) { model->updateSettings(wanted, done); });
    EXPECT_EQ(model->settings().retentionDays, 99);
    runAndWait([&](auto done) { model->refreshAll(done); });
    // The next refresh goes back to the settings in force before the failed save, whose retention
    // is 7.
    EXPECT_EQ(model->settings().retentionDays, 7);
    EXPECT_EQ(log.linesContaining("saving the settings failed"), 1) << log.text();
    // Exactly one line in the log contains " failed", so no other failure was logged along the
    // way.
    EXPECT_EQ(log.linesContaining(" failed"), 1) << log.text();
}

// The history is loaded at construction even without onboarding, so the model starts with the two
// saved records.
TEST_F(AppModelTest, ClearHistoryEmptiesTheRecordsAndDeletesTheDocument) {
    PrivacyRetentionSettings saved;
    saved.persistentHistoryEnabled = true;
    saveDocuments(saved, {savedRecord("one"), savedRecord("two")});
    auto model = makeModel();
    ASSERT_EQ(model->records().size(), 2u);
    // A dot-prefixed copy with a random-looking suffix, the kind an interrupted save leaves next
    // to the document; clearing must remove it too.
    const fs::path interrupted = supportFolder() / ".history.json.Ab12Cd";
    std::ofstream(interrupted) << "a copy of the history";
    runAndWait([&](auto done) { model->clearHistory(done); });
    EXPECT_TRUE(model->records().empty());
    EXPECT_FALSE(fs::exists(historyFile()));
    EXPECT_FALSE(fs::exists(interrupted)) << "a copy that an interrupted save left goes too";
    runAndWait([&](auto done) { model->refreshAll(done); });
    EXPECT_EQ(model->records().size(), 2u) << "only the refresh's own records remain";
}

// The history document is never written here, because persistent history is off by default, so
// only the support folder is replaced by a link to itself.
TEST_F(AppModelTest, ClearHistoryEmptiesTheRecordsEvenWhenTheDeleteFailsAndLogsTheFailure) {
    auto model = makeModel();
    runAndWait([&](auto done) { model->refreshAll(done); });
    // A link to itself where the support folder was: the history file's path cannot be resolved.
    fs::remove_all(supportFolder());
    // A symlink that points at itself cannot be resolved, so deleting the history file fails while
    // the in-memory clear still goes ahead.
    fs::create_directory_symlink(supportFolder(), supportFolder());
    const testing::CapturedLog log;
    runAndWait([&](auto done) { model->clearHistory(done); });
    EXPECT_TRUE(model->records().empty());
    EXPECT_EQ(log.linesContaining("deleting the history file while clearing the history failed"), 1)
        << log.text();
}

TEST_F(AppModelTest, PrepareForTerminationFollowsDeleteOnAppExit) {
    // Each pass rewrites both documents and builds a fresh model, so the two settings values are
    // checked independently.
    for (const bool deleteOnExit : {false, true}) {
        PrivacyRetentionSettings saved;
        saved.persistentHistoryEnabled = true;
        saved.deleteOnAppExit = deleteOnExit;
        saveDocuments(saved, {savedRecord("kept or not")});
        auto model = makeModel();
        ASSERT_EQ(model->records().size(), 1u);
        // A copy of the history that a save interrupted by a crash of another run left.
        const fs::path interrupted = supportFolder() / ".history.json.Ab12Cd";
        std::ofstream(interrupted) << "a copy of the history";
        model->prepareForTermination();
        EXPECT_EQ(fs::exists(historyFile()), !deleteOnExit) << deleteOnExit;
        EXPECT_EQ(fs::exists(interrupted), !deleteOnExit) << deleteOnExit;
        // The copy is removed here so the next pass starts without it whether or not termination
        // deleted it.
        fs::remove(interrupted);
        EXPECT_EQ(model->records().empty(), deleteOnExit);
        EXPECT_TRUE(fs::exists(settingsFile()));
        runAndWait([&](auto done) { model->refreshAll(done); });
        // After a delete, 0 + 2 = 2 records; with the history kept, 1 + 2 = 3.
        EXPECT_EQ(model->records().size(), deleteOnExit ? 2u : 3u) << "the refresh's two records are added";
    }
}

// The history is saved under valid settings, then the settings document is overwritten with text
// that cannot be parsed.
TEST_F(AppModelTest, PrepareForTerminationKeepsTheHistoryWhenTheSavedSettingsFailedToLoad) {
    PrivacyRetentionSettings saved;
    saved.persistentHistoryEnabled = true;
    saved.deleteOnAppExit = false;
    saveDocuments(saved, {savedRecord("kept")});
    { std::ofstream(settingsFile(), std::ios::trunc) << "not a settings document"; }

    // The defaults in force say to delete on exit, but no saved document confirmed them.
    auto model = makeModel();
    // The defaults in force ask to delete on exit, yet the history must stay, because that choice
    // was never read from a saved document.
    ASSERT_TRUE(model->settings().deleteOnAppExit);
    model->prepareForTermination();
    EXPECT_TRUE(fs::exists(historyFile()));
}

TEST_F(AppModelTest, StartUpRemovesWhatInterruptedWritesLeftAndNothingElse) {
    const MCPRequestRecord earlier = saveHistoryOfAnEarlierRun();
    // The capture folder sits in a per-user folder named after the effective uid, under the temp
    // folder; both levels are made owner-only before the model looks at them.
    const fs::path captures = fs::path(path("tmp")) / ("corvane-" + std::to_string(::geteuid())) / "Corvane";
    fs::create_directories(captures);
    fs::permissions(captures.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(captures, fs::perms::owner_all, fs::perm_options::replace);
    // What a process killed in the middle of a save or a capture leaves, and what stands beside it.
    const std::vector<fs::path> interrupted = {supportFolder() / ".history.json.Ab12Cd",
                                               supportFolder() / ".settings.json.x9Y8z7",
                                               captures / ".corvane-capture-Q1w2E3"};
    // A moved-aside unreadable document and a finished capture share the same folders but are not
    // interrupted writes, so start-up must keep them.
    const std::vector<fs::path> others = {supportFolder() / "history.json.unreadable-20261212T201500Z",
                                          captures / ("terminal-" + UUID::random().uuidString() + ".png")};
    for (const fs::path& file : interrupted) {
        // A truncated document holding a command body, like one a killed save leaves behind.
        std::ofstream(file) << R"({"records": [{"commandBody": "secret)";
    }
    for (const fs::path& file : others) {
        std::ofstream(file) << "kept";
    }

    auto model = makeModel();
    for (const fs::path& file : interrupted) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    for (const fs::path& file : others) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    // The real history document is still there with its one record, so the clean-up removed only
    // the dot-prefixed copies.
    const std::vector<MCPRequestRecord> onDisk = HistoryStore(historyFile(), currentDate).load();
    ASSERT_EQ(onDisk.size(), 1u);
    EXPECT_EQ(onDisk.front().commandSummary, "kept across runs");
    EXPECT_TRUE(containsRecord(model->records(), earlier.requestId));
    EXPECT_TRUE(model->settings().storeCommandBody) << "the saved settings loaded";
}

TEST_F(AppModelTest, ASocketServerThatCannotStartIsLoggedOnce) {
    // A folder where the socket belongs: the server cannot be created.
    fs::create_directories(fs::path(path("run")) / "app.corvane.Corvane" / "control-v1.sock" / "occupied");
    const testing::CapturedLog log;
    auto model = makeModel();
    EXPECT_FALSE(controlSocketAccepts());
    EXPECT_EQ(
        log.linesContaining("app error: starting the control socket server (MCP clients cannot connect) "
                            "failed: "),
        1)
        << log.text();
    // The failure is the only line logged, so it is not repeated by retries or polls.
    EXPECT_EQ(log.lines().size(), 1u) << log.text();
}

TEST_F(AppModelTest, AnUnreadableSavedHistoryIsLoggedOnceWithItsCauseButNotItsText) {
    PrivacyRetentionSettings saved;
    saved.persistentHistoryEnabled = true;
    saveDocuments(saved, {});
    // A truncated document whose command body must not appear in any log line.
    std::ofstream(historyFile())
        << R"({"schemaVersion": 1, "records": [{"commandBody": "export TOKEN=hunter2")";
    const testing::CapturedLog log;
    auto model = makeModel();
    EXPECT_TRUE(model->records().empty());
    // The logged line gives the error code, the message and the file path, with the parse cause at
    // its end.
    EXPECT_EQ(log.linesContaining("app warning: loading the saved request history failed: "
                                  "HISTORY_STORAGE_FAILED: Stored history could not be read. (reading the "
                                  "history document " +
                                  historyFile().string() + ": the message could not be read"),
              1)
        << log.text();
    EXPECT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_EQ(log.text().find("hunter2"), std::string::npos) << log.text();
}

// Start-up reads each document once, though the bridge starts after the model is made: a document that
// fails to load is not read again (nor logged again), however long it took to read.
TEST_F(AppModelTest, StartUpReadsEachSavedDocumentOnce) {
    // readableSettings chooses which document is corrupted: when it is true, the history is broken
    // and the settings stay readable.
    struct Case {
        const char* name;
        bool readableSettings;
        const char* logged;
    };
    const Case cases[] = {
        {"unreadable settings", false, "app warning: loading the saved settings failed: "},
        {"an unreadable history", true, "app warning: loading the saved request history failed: "},
    };
    defaults.setValue(QStringLiteral("onboardingCompleted"), true);
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Writes both documents again for each case, so a case never sees the damage of the one
        // before.
        saveHistoryOfAnEarlierRun();
        std::ofstream(testCase.readableSettings ? historyFile() : settingsFile()) << "{ not json";
        const testing::CapturedLog log;
        auto model = makeModel();
        waitForPolls(1);
        // Start-up is complete after the first poll, so exactly one warning means the broken
        // document was neither read nor logged again.
        EXPECT_EQ(log.linesContaining(testCase.logged), 1) << log.text();
    }
}

TEST_F(AppModelTest, ASavedDocumentThatFailedToLoadIsMovedAsideUnderTheDateOfTheModelsClock) {
    FakeClock clock(Date{} + std::chrono::seconds(1797106500)); // 2026-12-12T20:15:00Z
    fs::create_directories(supportFolder());
    std::ofstream(settingsFile()) << "{ not json";
    // The model is given the fake clock, so the moved-aside name comes from the model's time and
    // not the wall clock.
    auto model = makeModel(clock.clock());
    PrivacyRetentionSettings wanted;
    wanted.retentionDays = 99;
    runAndWait([&](auto done) { model->updateSettings(wanted, done); });
    // The unreadable document is moved aside under a compact UTC timestamp when the next save
    // happens, and the new values take its place.
    EXPECT_TRUE(fs::exists(supportFolder() / "settings.json.unreadable-20261212T201500Z"));
    EXPECT_EQ(PrivacySettingsStore(settingsFile(), currentDate).load().retentionDays, 99);
}

TEST_F(AppModelTest, TheControlSocketIsReportedWhereTheStarterAsksOnceItServes) {
    const fs::path report = path("socket-report");
    // The variable is set before the model is made, so the server can write its path to the file
    // once it accepts connections.
    environment["CORVANE_SOCKET_REPORT_FILE"] = report.string();
    auto model = makeModel();
    std::ifstream in(report);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, (fs::path(path("run")) / "app.corvane.Corvane" / "control-v1.sock").string());
    struct stat info {};
    // lstat looks at the path itself, so S_ISSOCK shows a socket sits there and not a link to one.
    ASSERT_EQ(::lstat(line.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
}

// Destroying the model does not unlink the socket file; the lstat checks that what remains is
// still a socket.
TEST_F(AppModelTest, SocketFileStaysOnDiskAfterTheModelIsGone) {
    const fs::path socket = fs::path(path("run")) / "app.corvane.Corvane" / "control-v1.sock";
    {
        auto model = makeModel();
        ASSERT_TRUE(fs::exists(socket));
    }
    struct stat info {};
    ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
}

TEST_F(AppModelTest, ASavedHistorySurvivesStartUpAndAnEarlyRequest) {
    const MCPRequestRecord earlier = saveHistoryOfAnEarlierRun();

    // The coordinator serves clients before onboarding is finished, so these requests arrive while
    // the saved history is already loaded.
    auto model = makeModel();
    // A client's request served before the onboarding was finished.
    const auto listed = model->coordinator().listSessions(testing::patientCall(), UUID::random(),
                                                          ClientIdentitySummary("MCP stdio client"),
                                                          ListSessionsInput(true, true));
    ASSERT_TRUE(listed.ok);
    const UUID sessionId = listed.data->sessions.front().sessionId;
    // The policy is set directly on the coordinator, so the read runs under safe without any
    // settings save.
    model->coordinator().setSessionPolicy(SessionPolicy::safe);
    const auto read = model->coordinator().readOutput(testing::patientCall(), UUID::random(),
                                                      ClientIdentitySummary("MCP stdio client"),
                                                      ReadOutputInput(sessionId, OutputSource::visible, 100));
    EXPECT_TRUE(read.ok) << (read.error ? read.error->message : "");

    const std::vector<MCPRequestRecord> onDisk = HistoryStore(historyFile(), currentDate).load();
    // Both the earlier record and the new read are on disk, so early requests were added to the
    // loaded history and did not overwrite it.
    EXPECT_TRUE(containsRecord(onDisk, earlier.requestId));
    EXPECT_TRUE(containsRecord(onDisk, read.requestId));
}

TEST_F(AppModelTest, FinishingOnboardingKeepsTheSavedSettingsAndHistory) {
    PrivacyRetentionSettings saved;
    saved.persistentHistoryEnabled = true;
    saved.retentionDays = 42;
    saved.deleteOnAppExit = false;
    const MCPRequestRecord earlier = savedRecord("from an earlier run");
    saveDocuments(saved, {earlier});

    AppModelContext context(currentDate);
    context.environment = environment;
    context.automation = automation;
    context.pollInterval = std::chrono::milliseconds(20);
    // The real application is built without onboardingCompleted in its defaults, so it opens on
    // the onboarding screen.
    CorvaneApp app(defaults, std::move(context));
    ASSERT_TRUE(app.firstRun().needsOnboarding());
    ASSERT_NE(shownOnboarding(app.mainWindow()), nullptr);

    bool started = false;
    app.completeOnboarding(SessionPolicy::selective, [&] { started = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return started; }));
    EXPECT_NE(shownNavigation(app.mainWindow()), nullptr);
    // The chosen policy is written to the defaults and the settings document, while the saved
    // retention and exit choice stay as they were.
    EXPECT_EQ(defaults.value(QStringLiteral("sessionPolicy")).toString(), QStringLiteral("selective"));
    EXPECT_TRUE(defaults.value(QStringLiteral("onboardingCompleted")).toBool());

    const PrivacyRetentionSettings afterwards = PrivacySettingsStore(settingsFile(), currentDate).load();
    EXPECT_EQ(afterwards.sessionPolicy, SessionPolicy::selective);
    EXPECT_TRUE(afterwards.persistentHistoryEnabled);
    EXPECT_EQ(afterwards.retentionDays, 42);
    EXPECT_FALSE(afterwards.deleteOnAppExit);
    EXPECT_TRUE(containsRecord(HistoryStore(historyFile(), currentDate).load(), earlier.requestId));
}

TEST_F(AppModelTest, FinishingAFirstOnboardingSavesTheChoiceThenAsksForPermissions) {
    AppModelContext context(currentDate);
    context.environment = environment;
    context.automation = automation;
    context.pollInterval = std::chrono::milliseconds(20);
    CorvaneApp app(defaults, std::move(context));
    EXPECT_EQ(app.findChild<QSystemTrayIcon*>(),
              nullptr); // the offscreen desktop has no tray; the application still runs
    bool started = false;
    app.completeOnboarding(SessionPolicy::safe, [&] { started = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return started; }));
    // With nothing saved before, the settings document written at the end of onboarding holds the
    // defaults; the policy is stored in the user defaults.
    EXPECT_EQ(PrivacySettingsStore(settingsFile(), currentDate).load(), PrivacyRetentionSettings());
    EXPECT_EQ(defaults.value(QStringLiteral("sessionPolicy")).toString(), QStringLiteral("safe"));
    // Only the start-up refresh's two records are present.
    EXPECT_EQ(app.model().records().size(), 2u);
}

TEST_F(AppModelTest, ClosingTheMainWindowWithoutATrayLeavesTheBridgeRunning) {
    // Qt's default is set first, so the check below shows that the application turns it off.
    QGuiApplication::setQuitOnLastWindowClosed(true); // Qt's default, which would end the process
    AppModelContext context(currentDate);
    context.environment = environment;
    context.automation = automation;
    CorvaneApp app(defaults, std::move(context));
    ASSERT_EQ(app.findChild<QSystemTrayIcon*>(), nullptr);
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());

    app.mainWindow().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.mainWindow()));
    QEventLoop loop;
    QTimer::singleShot(0, &app.mainWindow(), [&] { app.mainWindow().close(); });
    // loop.exec returns 7 only when the 300 ms timer ends it, so any other code shows the
    // application asked to quit while the window closed.
    QTimer::singleShot(300, &loop, [&] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 7) << "closing the window asked the application to quit";
    EXPECT_FALSE(app.mainWindow().isVisible());
    // The control socket still accepts after the window is gone, so the bridge stays running.
    EXPECT_TRUE(controlSocketAccepts());

    app.openMainWindow();
    EXPECT_TRUE(app.mainWindow().isVisible());
}

TEST_F(AppModelTest, AnOpenTrayMenuStaysOpenThroughPollRoundsWithItsItemsUpdated) {
    defaults.setValue(QStringLiteral("onboardingCompleted"), true);
    auto model = makeModel();
    // Waiting for one poll ensures start-up published its status before the menu reads it.
    waitForPolls(1);
    CorvaneTrayMenu menu(*model, {});
    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.front()->text(), QStringLiteral("MCP Active"));

    // Pausing through the coordinator, not the menu, so only poll rounds can bring the change into
    // the menu.
    model->coordinator().setPaused(true);
    waitForPolls(2);
    EXPECT_TRUE(menu.isVisible());
    // The same QAction pointers before and after the polls show the items were updated in place,
    // not rebuilt while the menu was open.
    ASSERT_EQ(menu.actions(), items) << "the menu was rebuilt under the user's pointer";
    EXPECT_EQ(items.front()->text(), QStringLiteral("MCP Paused"));
    EXPECT_TRUE(std::any_of(items.begin(), items.end(),
                            [](QAction* item) { return item->text() == QStringLiteral("Resume changes"); }));
}

} // namespace
} // namespace corvane
