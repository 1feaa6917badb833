/*
 * Tests BridgeCoordinator, which runs each tool request against the terminal automation and keeps
 * its bookkeeping. That covers a record in the RequestRecorder, a history document written by
 * HistoryStore under the saved privacy settings, request stamps in the SessionRegistry, and the
 * last request and error kept in the status. The fixture joins a fake terminal with two tabs, real
 * stores in a temporary folder and one clock, moved by hand and read by every part. Two
 * parameterized tables state what each success records and writes, and which error, record status,
 * log line and history write each failure brings.
 */
#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_core/session_registry.hpp"
#include "bridge_models/bridge_status.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/session_creation_kind.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_key.hpp"
#include "bridge_models/terminal_output.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/tool_payloads.hpp"
#include "bridge_models/tool_result.hpp"
#include "bridge_models/uuid.hpp"
#include "core_test_support.hpp"
#include "platform/platform_error.hpp"
#include "support/call_bounds.hpp"
#include "support/captured_log.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::Operation;
using testing::tab;

// Two callers: an MCP client with a version, and the app itself, which some rows use to show the
// caller does not change the bookkeeping.
const ClientIdentitySummary mcpClient("MCP stdio client", "1.0.3");
const ClientIdentitySummary appClient("Corvane.app");

// Reads the whole file as bytes, so the history document can be compared byte for byte; a path
// that cannot be opened gives an empty string.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

/// A coordinator over a fake terminal with two tabs, real stores in a temporary folder and one
/// hand-moved clock.
class BridgeCoordinatorTest : public ::testing::Test {
public:
    // Every part gets a lambda that reads the clock member on each call, so one assignment to
    // clock moves the registry, the recorder, both stores and the coordinator together.
    BridgeCoordinatorTest()
        : registry(UUID::random(), [this] { return clock; }), recorder([this] { return clock; }),
          settingsStore(folder / "settings.json", [this] { return clock; }),
          historyStore(folder / "history.json", [this] { return clock; }),
          coordinator(
              terminal, registry, operationState, recorder, settingsStore, historyStore,
              [this] { return clock; }, std::chrono::milliseconds(60s)) {
        // Canned answers for the fake: two tabs to list, a 17-character output to read, a capture
        // path, and the tab a create call returns.
        terminal.setTabs(
            {tab("/dev/ttys001", 10, 1, 1, "zsh", false, true), tab("/dev/ttys002", 10, 1, 2, "vim")});
        terminal.setOutput(TerminalOutput("line one\nline two", OutputSource::visible, 17));
        terminal.setCapture(TerminalScreenCapture("/tmp/corvane/terminal-capture.png"));
        terminal.setCreatedTab(tab("/dev/ttys003", 12, 2, 1, "New Window"));
    }

    /// Persistent history with command bodies and previews, saved (and so in force) in this run.
    void keepHistory() {
        PrivacyRetentionSettings settings;
        settings.persistentHistoryEnabled = true;
        settings.storeCommandBody = true;
        settings.storeOutputPreview = true;
        settings.outputPreviewMaxCharacters = 4;
        // Saving puts these settings in force for this run; without saved or loaded settings the
        // coordinator leaves the history document as it is (see HistoryLossGuardTest).
        settingsStore.save(settings);
    }

    /// Registers the tabs (leaving no record behind) and returns the first one's session id.
    UUID firstSession() {
        // Listing registers both tabs in the registry, which gives them session ids.
        const auto listed = coordinator.listSessions(testing::patientCall(), UUID::random(), mcpClient,
                                                     ListSessionsInput(true, true));
        // The listing left a record and a terminal call behind; clearing both makes each test
        // count only its own.
        recorder.replace({});
        terminal.clearCalls();
        EXPECT_TRUE(listed.ok && !listed.data->sessions.empty());
        // A null UUID on failure lets the test continue after the expectation above has reported
        // it.
        return listed.ok && !listed.data->sessions.empty() ? listed.data->sessions.front().sessionId : UUID();
    }

    /// The first record of the request; fails the test when there is none.
    MCPRequestRecord recordOf(const UUID& requestId) const {
        for (const auto& record : recorder.snapshot())
            if (record.requestId == requestId)
                return record;
        // After the failure a default record is returned, so the caller can still read fields from
        // it.
        ADD_FAILURE() << "no record of " << requestId.uuidString();
        return {};
    }

    /// Makes every history save fail: the document's path is taken by a folder that is not empty.
    void breakHistoryDocument() {
        std::filesystem::remove(historyStore.filePath());
        // The subfolder keeps the folder non-empty, so the path stays taken and every save of the
        // document fails.
        std::filesystem::create_directories(historyStore.filePath() / "occupied");
    }

    static StructuredError earlierError() {
        // A failure noted in the status before an operation, to tell whether that operation's
        // success replaces the last request and error.
        return StructuredError(ErrorCode::sessionBusy, "The Terminal session is busy.", "terminal_send_key",
                               std::nullopt, true, "wait");
    }

    TemporaryFolder folder;
    /// Near the real time: some tests install records dated from the system clock, and pruning
    /// measures their age against this clock.
    Date clock = currentDate();
    FakeTerminalAutomation terminal;
    SessionRegistry registry;
    BridgeOperationState operationState;
    RequestRecorder recorder;
    PrivacySettingsStore settingsStore;
    HistoryStore historyStore;
    BridgeCoordinator coordinator;
};

// Every row of the table: what each successful operation records, writes, stamps and notes.

struct Outcome {
    // The table compares only success and the warning count; the rest is read from the record, the
    // registry and the disk.
    bool ok = false;
    std::size_t warnings = 0;
};

struct OperationRow {
    const char* name;
    ToolName tool;
    // Runs one operation for the given request and session and reduces its result to an Outcome.
    std::function<Outcome(BridgeCoordinatorTest&, const UUID& requestId, const UUID& sessionId)> call;
    // The flags that follow say whether the record names the session, has output fields, a command
    // body and summary, and a preview, and whether history is written, the session stamped and the
    // status noted.
    bool namesSession;
    RequestStatus completedAs;
    bool outputFields;
    bool commandStored;
    bool previewStored;
    bool historyWritten;
    bool sessionStamped;
    bool statusNoted;
    // When set, the last operation the fake terminal must have seen.
    std::optional<Operation> terminalCall;
};

template <class Payload> Outcome outcome(const ToolResult<Payload>& result) {
    // Also holds the result's own rule: data is present exactly when the call is ok, and a success
    // carries no error.
    EXPECT_EQ(result.ok, result.data.has_value());
    EXPECT_FALSE(result.error) << (result.error ? result.error->message : "");
    return {result.ok, result.warnings.size()};
}

// Among successes, only sendCommand and readOutput write history, only sendCommand, sendKey and
// readOutput stamp the session, and only status notes itself in the status. Every other row must
// leave the earlier note alone.
const OperationRow operationRows[] = {
    {"Status", ToolName::status,
     [](auto& t, auto& id, auto&) { return outcome(t.coordinator.status(id, mcpClient)); }, false,
     RequestStatus::readComplete, false, false, false, false, false, true, Operation::status},
    {"ListSessions", ToolName::listSessions,
     [](auto& t, auto& id, auto&) {
         return outcome(t.coordinator.listSessions(testing::patientCall(), id, mcpClient,
                                                   ListSessionsInput(true, true)));
     },
     false, RequestStatus::readComplete, false, false, false, false, false, false, Operation::listSessions},
    {"ActiveSession", ToolName::getActiveSession,
     [](auto& t, auto& id, auto&) {
         return outcome(t.coordinator.activeSession(testing::patientCall(), id, mcpClient));
     },
     false, RequestStatus::readComplete, false, false, false, false, false, false, Operation::listSessions},
    {"CreateSession", ToolName::createSession,
     [](auto& t, auto& id, auto&) {
         return outcome(
             t.coordinator.createSession(testing::patientCall(), id, mcpClient,
                                         CreateSessionInput(SessionCreationKind::window, std::nullopt)));
     },
     false, RequestStatus::delivered, false, false, false, false, false, false, Operation::createWindow},
    {"FocusSession", ToolName::focusSession,
     [](auto& t, auto& id, auto& session) {
         return outcome(
             t.coordinator.focusSession(testing::patientCall(), id, appClient, SessionTargetInput(session)));
     },
     true, RequestStatus::delivered, false, false, false, false, false, false, Operation::focus},
    {"SendCommand", ToolName::sendCommand,
     [](auto& t, auto& id, auto& session) {
         return outcome(t.coordinator.sendCommand(testing::patientCall(), id, mcpClient,
                                                  SendCommandInput(session, "make test")));
     },
     true, RequestStatus::delivered, false, true, false, true, true, false, Operation::sendCommand},
    {"SendKey", ToolName::sendKey,
     [](auto& t, auto& id, auto& session) {
         return outcome(t.coordinator.sendKey(testing::patientCall(), id, mcpClient,
                                              SendKeyInput(session, TerminalKey::returnKey, 2)));
     },
     true, RequestStatus::delivered, false, false, false, false, true, false, Operation::sendKey},
    {"ReadOutput", ToolName::readOutput,
     [](auto& t, auto& id, auto& session) {
         return outcome(t.coordinator.readOutput(testing::patientCall(), id, mcpClient,
                                                 ReadOutputInput(session, OutputSource::visible, 100)));
     },
     true, RequestStatus::readComplete, true, false, true, true, false, false, Operation::readOutput},
    {"CaptureScreen", ToolName::captureScreen,
     [](auto& t, auto& id, auto& session) {
         return outcome(
             t.coordinator.captureScreen(testing::patientCall(), id, mcpClient, SessionTargetInput(session)));
     },
     true, RequestStatus::readComplete, false, false, false, false, false, false, Operation::captureScreen},
};

class CoordinatorTableTest : public BridgeCoordinatorTest,
                             public ::testing::WithParamInterface<OperationRow> {};

TEST_P(CoordinatorTableTest, KeepsTheBookkeepingOfItsRow) {
    const OperationRow& row = GetParam();
    keepHistory();
    const UUID session = firstSession();
    const UUID earlierRequest = UUID::random();
    // A failure noted before the call, which the rows that do not note themselves must keep.
    coordinator.statusService().note(earlierRequest, earlierError());
    // The clock moves 5 s past the listing and then stands still. The record must therefore be
    // received and completed at this reading, with a duration of 0.
    clock += 5s;

    const UUID requestId = UUID::random();
    const Outcome result = row.call(*this, requestId, session);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.warnings, 0u);
    if (row.terminalCall) {
        EXPECT_EQ(terminal.operations().back(), *row.terminalCall);
    }

    const auto record = recordOf(requestId);
    EXPECT_EQ(record.toolName, row.tool);
    EXPECT_EQ(record.status, row.completedAs);
    EXPECT_EQ(record.receivedAt, clock);
    EXPECT_EQ(record.completedAt, clock);
    EXPECT_EQ(record.durationMilliseconds, 0);
    EXPECT_FALSE(record.error);
    if (row.namesSession) {
        EXPECT_EQ(record.sessionSnapshot, SessionReference(session));
    } else {
        EXPECT_FALSE(record.sessionSnapshot);
    }
    EXPECT_EQ(record.outputCharacterCount.has_value(), row.outputFields);
    EXPECT_EQ(record.outputTruncated.has_value(), row.outputFields);
    EXPECT_EQ(record.commandBody.has_value(), row.commandStored);
    EXPECT_EQ(record.commandSummary.has_value(), row.commandStored);
    EXPECT_EQ(record.outputPreview.has_value(), row.previewStored);

    // The listing in firstSession writes no history, so the document exists only if this row wrote
    // it.
    EXPECT_EQ(std::filesystem::exists(historyStore.filePath()), row.historyWritten);
    // Only a row that stamps the session may set lastRequestAt; the others leave it empty.
    const auto stamped = registry.session(session).lastRequestAt;
    if (row.sessionStamped) {
        EXPECT_EQ(stamped, clock);
    } else {
        EXPECT_FALSE(stamped);
    }

    const BridgeStatus status = coordinator.statusSnapshot();
    if (row.statusNoted) {
        EXPECT_EQ(status.lastRequestId, requestId);
        EXPECT_FALSE(status.lastError);
    } else {
        EXPECT_EQ(status.lastRequestId, earlierRequest)
            << "a successful operation leaves the last request alone";
        EXPECT_EQ(status.lastError, earlierError());
    }
}

// Each instance is named after its row, so a failure names the operation.
INSTANTIATE_TEST_SUITE_P(Operations, CoordinatorTableTest, ::testing::ValuesIn(operationRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A status and a key write no history, yet the send's write must save all three records kept so
// far, not only its own.
TEST_F(BridgeCoordinatorTest, TheWrittenHistoryHoldsEveryRecordSoFar) {
    keepHistory();
    const UUID session = firstSession();
    coordinator.status(UUID::random(), appClient);
    coordinator.sendKey(testing::patientCall(), UUID::random(), mcpClient,
                        SendKeyInput(session, TerminalKey::tab, 1));
    // Nothing on disk yet: only the send below writes the document.
    EXPECT_FALSE(std::filesystem::exists(historyStore.filePath()));
    const UUID command = UUID::random();
    ASSERT_TRUE(
        coordinator.sendCommand(testing::patientCall(), command, mcpClient, SendCommandInput(session, "ls"))
            .ok);
    const auto saved = historyStore.load();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].toolName, ToolName::status);
    EXPECT_EQ(saved[2].requestId, command);
    EXPECT_EQ(saved[2].commandBody, "ls");
}

TEST_F(BridgeCoordinatorTest, TheMaximumRecordCountPrunesOnlyWhenTheHistoryIsWritten) {
    PrivacyRetentionSettings settings;
    settings.persistentHistoryEnabled = true;
    // A maximum of three, with five records still kept in memory below: pruning happens only when
    // history is written.
    settings.maximumRecordCount = 3;
    settingsStore.save(settings);
    const UUID session = firstSession();
    for (int call = 0; call < 5; ++call) {
        clock += 1s;
        coordinator.status(UUID::random(), appClient);
    }
    EXPECT_EQ(recorder.snapshot().size(), 5u) << "requests that write no history keep every record";

    // The maximum raised, as the application applies a settings change: the whole list is saved.
    settings.maximumRecordCount = 10;
    settingsStore.save(settings);
    // scrub applies the changed settings as the application does, saving the whole list of five
    // under the new maximum of ten.
    recorder.scrub(historyStore, settings);
    EXPECT_EQ(historyStore.load().size(), 5u);
    // A read writes the history.
    auto read = [&](const UUID& requestId) {
        clock += 1s;
        return coordinator
            .readOutput(testing::patientCall(), requestId, mcpClient,
                        ReadOutputInput(session, OutputSource::visible, 100))
            .ok;
    };
    ASSERT_TRUE(read(UUID::random()));
    // The read adds a sixth record and writes all six.
    EXPECT_EQ(historyStore.load().size(), 6u);
    EXPECT_EQ(recorder.snapshot().size(), 6u);

    // Lowered again, the next write prunes the list and the document to it.
    settings.maximumRecordCount = 3;
    settingsStore.save(settings);
    clock += 1s;
    // A seventh record is kept in memory without a write, to show that the next write prunes the
    // records already held too.
    coordinator.status(UUID::random(), appClient);
    EXPECT_EQ(recorder.snapshot().size(), 7u);
    const UUID last = UUID::random();
    ASSERT_TRUE(read(last));
    const auto saved = historyStore.load();
    // The read writes and prunes both the list and the document from seven to three. The clock
    // moved one second per call, so the newest record is well defined.
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved.front().requestId, last) << "the newest are kept, newest first";
    EXPECT_EQ(recorder.snapshot().size(), 3u);
}

TEST_F(BridgeCoordinatorTest, ResultsCarryTheirPayloads) {
    keepHistory();
    const UUID session = firstSession();

    const UUID focusId = UUID::random();
    const auto focus =
        coordinator.focusSession(testing::patientCall(), focusId, appClient, SessionTargetInput(session));
    ASSERT_TRUE(focus.ok);
    EXPECT_EQ(focus.requestId, focusId);
    // The focus payload carries the session and the clock's present time.
    EXPECT_EQ(*focus.data, FocusPayload(session, clock));

    const auto command = coordinator.sendCommand(testing::patientCall(), UUID::random(), mcpClient,
                                                 SendCommandInput(session, "make test"));
    EXPECT_EQ(*command.data, CommandPayload(session, clock));
    EXPECT_EQ(terminal.calls().back().command, "make test");

    const auto created =
        coordinator.createSession(testing::patientCall(), UUID::random(), mcpClient,
                                  CreateSessionInput(SessionCreationKind::window, std::nullopt));
    // The new tab comes from the fake's canned created tab and is marked as made by the bridge and
    // managed.
    EXPECT_TRUE(created.data->session.bridgeCreated);
    EXPECT_EQ(created.data->session.permission, SessionPermission::managed);

    const auto listed = coordinator.listSessions(testing::patientCall(), UUID::random(), mcpClient,
                                                 ListSessionsInput(true, true));
    // The created tab joins the two original ones.
    EXPECT_EQ(listed.data->sessions.size(), 3u);
    const auto active = coordinator.activeSession(testing::patientCall(), UUID::random(), mcpClient);
    EXPECT_EQ(active.data->session.sessionId, session);
    const auto capture = coordinator.captureScreen(testing::patientCall(), UUID::random(), mcpClient,
                                                   SessionTargetInput(session));
    EXPECT_EQ(capture.data->imagePath, "/tmp/corvane/terminal-capture.png");
}

// The registry, the recorder and the coordinator with its services read one clock, as in the application.
TEST_F(BridgeCoordinatorTest, OneClockDatesTheSessionsTheRecordsAndTheirRetention) {
    keepHistory();
    // Years before the real present: measured from the system clock, every record would be pruned.
    const Date start = testing::at(1'000'000'000);
    // Every part reads this one clock, so the registry stamps, the record dates and the retention
    // below are all measured from it.
    clock = start;
    const UUID session = firstSession();

    clock = start + 1h;
    const UUID first = UUID::random();
    ASSERT_TRUE(
        coordinator.sendCommand(testing::patientCall(), first, mcpClient, SendCommandInput(session, "ls"))
            .ok);
    const TerminalSession validated = registry.session(session);
    EXPECT_EQ(validated.lastSeenAt, clock) << "the command's validation stamps from the clock";
    EXPECT_EQ(validated.lastRequestAt, clock);
    auto saved = historyStore.load();
    ASSERT_EQ(saved.size(), 1u) << "the record is within retention of the clock's present";
    EXPECT_EQ(saved[0].requestId, first);
    EXPECT_EQ(saved[0].receivedAt, clock);
    EXPECT_EQ(saved[0].completedAt, clock);

    // The first record's age is measured from the moved clock, not from system time.
    clock = start + 9 * 24h;
    const UUID second = UUID::random();
    ASSERT_TRUE(
        coordinator.sendCommand(testing::patientCall(), second, mcpClient, SendCommandInput(session, "ls"))
            .ok);
    saved = historyStore.load();
    ASSERT_EQ(saved.size(), 1u) << "nine days on, the first record is beyond the seven days of retention";
    EXPECT_EQ(saved[0].requestId, second);
}

TEST_F(BridgeCoordinatorTest, AReadKeepsItsOutputFieldsAndTruncationWarning) {
    keepHistory();
    const UUID session = firstSession();
    const UUID requestId = UUID::random();
    // A limit of 8 on the 17-character output "line one\nline two" keeps the last 8 characters,
    // "line two", and raises a truncation warning. The stored preview is then cut to the settings'
    // 4 characters.
    const auto result = coordinator.readOutput(testing::patientCall(), requestId, mcpClient,
                                               ReadOutputInput(session, OutputSource::visible, 8));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.data->text, "line two");
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0].code, ErrorCode::outputTruncated);
    const auto record = recordOf(requestId);
    EXPECT_EQ(record.outputCharacterCount, 8);
    EXPECT_EQ(record.outputTruncated, true);
    EXPECT_EQ(record.outputPreview, "line") << "cut to the settings' four characters";
}

TEST_F(BridgeCoordinatorTest, SensitiveContentFollowsTheSettings) {
    PrivacyRetentionSettings settings;
    // History is on but the body and preview settings keep their defaults, which this test expects
    // to store neither.
    settings.persistentHistoryEnabled = true;
    settingsStore.save(settings);
    const UUID session = firstSession();
    const UUID command = UUID::random();
    coordinator.sendCommand(testing::patientCall(), command, mcpClient,
                            SendCommandInput(session, "echo secret"));
    const UUID read = UUID::random();
    coordinator.readOutput(testing::patientCall(), read, mcpClient,
                           ReadOutputInput(session, OutputSource::visible, 100));
    EXPECT_FALSE(recordOf(command).commandBody);
    EXPECT_FALSE(recordOf(command).commandSummary);
    EXPECT_FALSE(recordOf(read).outputPreview);
}

// The failure path.

struct FailureRow {
    const char* name;
    ToolName tool;
    // Runs after firstSession, so it can set terminal failures, change the registered session or
    // empty the tabs.
    std::function<void(BridgeCoordinatorTest&)> arrange;
    std::function<std::optional<StructuredError>(BridgeCoordinatorTest&, const UUID& requestId,
                                                 const UUID& sessionId)>
        call;
    ErrorCode code;
    // Validation and unavailability are recorded as rejected; script failures, including those
    // after the action began, are recorded as failed.
    RequestStatus recordedAs;
    /// The terminal's own failure: logged with the tool and the request id.
    bool logged;
    /// Whether the answer invites a retry, where the row checks it; one that does not suggests checking
    /// the terminal first, as the work may have been done.
    std::optional<bool> retryable = std::nullopt;
    /// A command that may have run: kept with its text and written to the history document before its
    /// answer, as a delivered one is. Every other failure writes no history.
    bool written = false;
};

template <class Payload> std::optional<StructuredError> failureOf(const ToolResult<Payload>& result) {
    // The failure invariant: not ok, no data and no warnings, only the error.
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.data);
    EXPECT_TRUE(result.warnings.empty());
    return result.error;
}

/// A failure that came after the action on the tab began.
UnconfirmedActionError unconfirmed(std::int64_t code) {
    // Wraps a platform error to stand for a failure after the tab's action had begun, which the
    // coordinator treats as work that may have been done.
    return UnconfirmedActionError(PlatformError("Corvane.AppleScript", code));
}

void failListing(BridgeCoordinatorTest& t, std::int64_t code) {
    t.terminal.failWith(Operation::listSessions, PlatformError("Corvane.AppleScript", code));
}

// Terminal failures are logged and checks made by the coordinator are not. Only a failure after an
// action began is answered as not retryable, and only the command that may have run writes
// history.
const FailureRow failureRows[] = {
    {"ListDenied", ToolName::listSessions, [](auto& t) { failListing(t, -1743); },
     [](auto& t, auto& id, auto&) {
         return failureOf(t.coordinator.listSessions(testing::patientCall(), id, mcpClient,
                                                     ListSessionsInput(true, true)));
     },
     ErrorCode::automationPermissionDenied, RequestStatus::rejected, true},
    {"ActiveScriptFailure", ToolName::getActiveSession, [](auto& t) { failListing(t, -2700); },
     [](auto& t, auto& id, auto&) {
         return failureOf(t.coordinator.activeSession(testing::patientCall(), id, mcpClient));
     },
     ErrorCode::scriptExecutionFailed, RequestStatus::failed, true},
    {"CreateNotRunning", ToolName::createSession,
     [](auto& t) {
         t.terminal.failWith(Operation::createWindow, PlatformError("Corvane.AppleScript", -600));
     },
     [](auto& t, auto& id, auto&) {
         return failureOf(
             t.coordinator.createSession(testing::patientCall(), id, mcpClient,
                                         CreateSessionInput(SessionCreationKind::window, std::nullopt)));
     },
     ErrorCode::terminalNotRunning, RequestStatus::rejected, true},
    {"FocusBlocked", ToolName::focusSession,
     [](auto& t) { t.coordinator.setPermission(SessionPermission::blocked, t.firstSession()); },
     [](auto& t, auto& id, auto& session) {
         return failureOf(
             t.coordinator.focusSession(testing::patientCall(), id, mcpClient, SessionTargetInput(session)));
     },
     ErrorCode::sessionNotAllowed, RequestStatus::rejected, false},
    {"CommandEmpty", ToolName::sendCommand, [](auto&) {},
     [](auto& t, auto& id, auto& session) {
         return failureOf(
             t.coordinator.sendCommand(testing::patientCall(), id, mcpClient, SendCommandInput(session, "")));
     },
     ErrorCode::invalidArgument, RequestStatus::rejected, false},
    {"CommandDeliveryFails", ToolName::sendCommand,
     [](auto& t) { t.terminal.failWith(Operation::sendCommand, PlatformError("Corvane.AppleScript", -1)); },
     [](auto& t, auto& id, auto& session) {
         return failureOf(t.coordinator.sendCommand(testing::patientCall(), id, mcpClient,
                                                    SendCommandInput(session, "ls")));
     },
     ErrorCode::scriptExecutionFailed, RequestStatus::failed, true, true},
    {"CommandFailsAfterThePasteBegan", ToolName::sendCommand,
     [](auto& t) { t.terminal.failWith(Operation::sendCommand, unconfirmed(-2700)); },
     [](auto& t, auto& id, auto& session) {
         return failureOf(t.coordinator.sendCommand(testing::patientCall(), id, mcpClient,
                                                    SendCommandInput(session, "ls")));
     },
     ErrorCode::scriptExecutionFailed, RequestStatus::failed, true, false, true},
    {"KeyFailsAfterTheKeysBegan", ToolName::sendKey,
     [](auto& t) { t.terminal.failWith(Operation::sendKey, unconfirmed(-1728)); },
     [](auto& t, auto& id, auto& session) {
         return failureOf(t.coordinator.sendKey(testing::patientCall(), id, mcpClient,
                                                SendKeyInput(session, TerminalKey::escape, 1)));
     },
     ErrorCode::scriptExecutionFailed, RequestStatus::failed, true, false},
    {"CreateFailsAfterTheWindowBegan", ToolName::createSession,
     [](auto& t) { t.terminal.failWith(Operation::createWindow, unconfirmed(-2700)); },
     [](auto& t, auto& id, auto&) {
         return failureOf(
             t.coordinator.createSession(testing::patientCall(), id, mcpClient,
                                         CreateSessionInput(SessionCreationKind::window, std::nullopt)));
     },
     ErrorCode::scriptExecutionFailed, RequestStatus::failed, true, false},
    {"KeyUnknownSession", ToolName::sendKey, [](auto&) {},
     [](auto& t, auto& id, auto&) {
         return failureOf(t.coordinator.sendKey(testing::patientCall(), id, mcpClient,
                                                SendKeyInput(UUID::random(), TerminalKey::escape, 1)));
     },
     ErrorCode::sessionNotFound, RequestStatus::rejected, false},
    {"ReadUnavailable", ToolName::readOutput,
     [](auto& t) { t.terminal.failWith(Operation::readOutput, PlatformError("Corvane.AppleScript", -1743)); },
     [](auto& t, auto& id, auto& session) {
         return failureOf(t.coordinator.readOutput(testing::patientCall(), id, mcpClient,
                                                   ReadOutputInput(session, OutputSource::history, 10)));
     },
     ErrorCode::outputUnavailable, RequestStatus::rejected, true, true},
    {"CaptureUnavailable", ToolName::captureScreen,
     [](auto& t) {
         t.terminal.failWith(Operation::captureScreen, PlatformError("Corvane.ScreenCapture", 137));
     },
     [](auto& t, auto& id, auto& session) {
         return failureOf(
             t.coordinator.captureScreen(testing::patientCall(), id, mcpClient, SessionTargetInput(session)));
     },
     ErrorCode::screenCaptureUnavailable, RequestStatus::rejected, true, true},
    {"CaptureStale", ToolName::captureScreen, [](auto& t) { t.terminal.setTabs({}); },
     [](auto& t, auto& id, auto& session) {
         return failureOf(
             t.coordinator.captureScreen(testing::patientCall(), id, mcpClient, SessionTargetInput(session)));
     },
     ErrorCode::sessionStale, RequestStatus::rejected, false},
};

class CoordinatorFailureTest : public BridgeCoordinatorTest,
                               public ::testing::WithParamInterface<FailureRow> {};

TEST_P(CoordinatorFailureTest, RecordsNotesAndAnswersTheMappedError) {
    const FailureRow& row = GetParam();
    keepHistory();
    const UUID session = firstSession();
    // Arranged after firstSession so arrangements that need the session, such as blocking it, can
    // use it.
    row.arrange(*this);

    const UUID requestId = UUID::random();
    // Collects the lines logged while it lives, so only this call's lines are counted.
    const testing::CapturedLog log;
    const auto error = row.call(*this, requestId, session);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, row.code);
    if (row.retryable) {
        EXPECT_EQ(error->retryable, *row.retryable);
        // A non-retryable answer must carry mayHaveRunSuggestion, and a retryable one must not.
        EXPECT_EQ(error->recoverySuggestion == mayHaveRunSuggestion, !*row.retryable)
            << error->recoverySuggestion;
    }
    // One line at most for each failure, with the tool and the request: a rejection is the caller's to
    // read in the result.
    EXPECT_LE(log.lines().size(), 1u) << log.text();
    EXPECT_EQ(log.linesContaining(requestId.uuidString()), row.logged ? 1 : 0) << log.text();
    if (row.logged) {
        // The expected line: the tool's raw value, the request id, then "failed:".
        EXPECT_EQ(log.linesContaining(" core warning: " + std::string(rawValue(row.tool)) + " " +
                                      requestId.uuidString() + " failed: "),
                  1)
            << log.text();
    }

    const auto record = recordOf(requestId);
    EXPECT_EQ(record.toolName, row.tool);
    EXPECT_EQ(record.status, row.recordedAs);
    EXPECT_EQ(record.error, error);
    EXPECT_TRUE(record.completedAt);
    // Only a command that may have run keeps its text; every other failure stores no body.
    EXPECT_EQ(record.commandBody, row.written ? std::optional<std::string>("ls") : std::nullopt);

    const BridgeStatus status = coordinator.statusSnapshot();
    EXPECT_EQ(status.lastRequestId, requestId);
    EXPECT_EQ(status.lastError, error);
    if (row.written) {
        // On disk by the time of the answer: a process killed right after it keeps the record.
        const auto saved = HistoryStore(historyStore.filePath(), currentDate).load();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].requestId, requestId);
        EXPECT_EQ(saved[0].status, row.recordedAs);
        EXPECT_EQ(saved[0].error, error);
        EXPECT_EQ(saved[0].commandBody, "ls");
    } else {
        EXPECT_FALSE(std::filesystem::exists(historyStore.filePath()))
            << "the failure path writes no history";
    }
    // Every registered session is checked, not only the one the row targeted.
    for (const auto& known : registry.currentSessions())
        EXPECT_FALSE(known.lastRequestAt) << "and stamps no session";
}

INSTANTIATE_TEST_SUITE_P(Failures, CoordinatorFailureTest, ::testing::ValuesIn(failureRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeCoordinatorTest, AMappedErrorCarriesTheToolAsOperation) {
    failListing(*this, -2700);
    const auto result = coordinator.listSessions(testing::patientCall(), UUID::random(), mcpClient,
                                                 ListSessionsInput(true, true));
    // The operation is the tool's raw name; a listing names no session, so none is attached.
    EXPECT_EQ(result.error->operation, "terminal_list_sessions");
    EXPECT_FALSE(result.error->session);
}

// A fault of the program leaves one line, from the coordinator, at the error level, with the request and
// its cause.
TEST_F(BridgeCoordinatorTest, AFaultOfTheProgramIsLoggedOnceAsAnErrorWithItsCause) {
    // A logic_error from the fake stands for a fault of the program rather than a terminal
    // failure.
    terminal.failWith(Operation::listSessions, std::logic_error("broken invariant"));
    const UUID requestId = UUID::random();
    const testing::CapturedLog log;
    const auto result = coordinator.activeSession(testing::patientCall(), requestId, mcpClient);

    ASSERT_TRUE(result.error);
    // Mapped to internalError, while the log keeps the exception's message as the cause.
    EXPECT_EQ(result.error->code, ErrorCode::internalError);
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_EQ(log.linesContaining(" core error: terminal_get_active_session " + requestId.uuidString() +
                                  " failed: broken invariant"),
              1)
        << log.text();
    EXPECT_EQ(recordOf(requestId).status, RequestStatus::failed);
}

TEST_F(BridgeCoordinatorTest, AFailedHistoryWriteAfterADeliveredCommandFailsTheRequest) {
    keepHistory();
    const UUID session = firstSession();
    // The command is delivered, then the history write that must come before the answer fails.
    breakHistoryDocument();
    const UUID requestId = UUID::random();
    const testing::CapturedLog log;
    const auto result = coordinator.sendCommand(testing::patientCall(), requestId, mcpClient,
                                                SendCommandInput(session, "make deploy"));

    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.data) << "the payload is dropped";
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, ErrorCode::historyStorageFailed);
    EXPECT_EQ(result.error->message, "History could not be saved locally.");
    // The terminal already has the command, so a retry would send it again.
    EXPECT_FALSE(result.error->retryable) << "a retry would run the command a second time";
    EXPECT_EQ(result.error->recoverySuggestion, mayHaveRunSuggestion);
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_EQ(log.linesContaining(" core warning: terminal_send_command " + requestId.uuidString() +
                                  " failed: HISTORY_STORAGE_FAILED"),
              1)
        << log.text();
    // The command text stays out of the log, even though the record keeps it.
    EXPECT_EQ(log.linesContaining("make deploy"), 0) << log.text();
    EXPECT_EQ(terminal.count(Operation::sendCommand), 1u) << "the terminal has the command all the same";

    const auto record = recordOf(requestId);
    // Recorded as rejected although the terminal got the command, and no session is stamped.
    EXPECT_EQ(record.status, RequestStatus::rejected);
    EXPECT_EQ(record.error, result.error);
    EXPECT_EQ(record.commandBody, "make deploy");
    EXPECT_FALSE(registry.session(session).lastRequestAt);
    EXPECT_EQ(coordinator.statusSnapshot().lastError, result.error);
}

// The answer says that the command may have run: a history that cannot be written changes nothing in it,
// and the one line logged for the request gives both causes.
TEST_F(BridgeCoordinatorTest, AFailedHistoryWriteAfterACommandThatMayHaveRunKeepsItsAnswer) {
    keepHistory();
    const UUID session = firstSession();
    terminal.failWith(Operation::sendCommand, unconfirmed(-2700));
    // The send itself fails after the paste began, and the history write that follows fails as
    // well.
    breakHistoryDocument();
    const UUID requestId = UUID::random();
    const testing::CapturedLog log;
    const auto result =
        coordinator.sendCommand(testing::patientCall(), requestId, mcpClient, SendCommandInput(session, "make deploy"));

    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, ErrorCode::scriptExecutionFailed);
    EXPECT_FALSE(result.error->retryable);
    EXPECT_EQ(result.error->recoverySuggestion, mayHaveRunSuggestion);
    ASSERT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_EQ(
        log.linesContaining(" core warning: terminal_send_command " + requestId.uuidString() + " failed: "),
        1)
        << log.text();
    // The single line gives both the send's failure and the failed history write.
    EXPECT_EQ(log.linesContaining("its record could not be written: HISTORY_STORAGE_FAILED"), 1)
        << log.text();
    EXPECT_EQ(log.linesContaining("make deploy"), 0) << log.text();

    const auto record = recordOf(requestId);
    // The record keeps the send's own status, not the history failure's rejected.
    EXPECT_EQ(record.status, RequestStatus::failed);
    EXPECT_EQ(record.error, result.error);
    EXPECT_EQ(record.commandBody, "make deploy");
    EXPECT_EQ(coordinator.statusSnapshot().lastError, result.error);
}

TEST_F(BridgeCoordinatorTest, AFailedHistoryWriteAfterAReadDropsItsOutputFields) {
    keepHistory();
    const UUID session = firstSession();
    breakHistoryDocument();
    const UUID requestId = UUID::random();
    // A limit of 4 reads " two", the last four characters, which is also within the preview limit.
    const auto result = coordinator.readOutput(testing::patientCall(), requestId, mcpClient,
                                               ReadOutputInput(session, OutputSource::visible, 4));
    EXPECT_FALSE(result.ok);
    // The failed write replaces the success, and the truncation warning goes with it.
    EXPECT_TRUE(result.warnings.empty()) << "the truncation warning is not returned";
    EXPECT_EQ(result.error->code, ErrorCode::historyStorageFailed);
    EXPECT_TRUE(result.error->retryable) << "reading again changes nothing in the terminal";
    const auto record = recordOf(requestId);
    EXPECT_EQ(record.status, RequestStatus::rejected);
    EXPECT_FALSE(record.outputCharacterCount);
    EXPECT_FALSE(record.outputTruncated);
    // The preview is kept while the count and truncation flag are dropped.
    EXPECT_EQ(record.outputPreview, " two") << "the stored preview stays";
}

// Pause.

TEST_F(BridgeCoordinatorTest, CreationAndFocusCheckThePauseFirst) {
    const UUID session = firstSession();
    // Pausing blocks change operations only; the reads test below shows the reads going on.
    coordinator.setPaused(true);

    const UUID createId = UUID::random();
    const auto created =
        coordinator.createSession(testing::patientCall(), createId, mcpClient,
                                  CreateSessionInput(SessionCreationKind::tab, UUID::random()));
    ASSERT_TRUE(created.error);
    EXPECT_EQ(*created.error, StructuredError(ErrorCode::mcpPaused, "MCP change operations are paused.",
                                              "terminal_create_session", std::nullopt, true,
                                              "Resume MCP operations in Corvane, then retry."));
    EXPECT_FALSE(recordOf(createId).sessionSnapshot) << "creation records no session, also with inSessionId";

    const UUID focusId = UUID::random();
    const auto focused =
        coordinator.focusSession(testing::patientCall(), focusId, mcpClient, SessionTargetInput(session));
    ASSERT_TRUE(focused.error);
    EXPECT_EQ(focused.error->code, ErrorCode::mcpPaused);
    EXPECT_EQ(focused.error->operation, "terminal_focus_session");
    EXPECT_EQ(focused.error->session, SessionReference(session));
    EXPECT_EQ(recordOf(focusId).status, RequestStatus::rejected);
    EXPECT_EQ(coordinator.statusSnapshot().lastError, focused.error);
    // The pause check comes before any terminal call, even the listing that validates a session.
    EXPECT_EQ(terminal.count(Operation::createWindow) + terminal.count(Operation::listSessions) +
                  terminal.count(Operation::focus),
              0u)
        << "the terminal is not asked";

    coordinator.setPaused(false);
    // Resumed, the same focus goes through.
    EXPECT_TRUE(
        coordinator
            .focusSession(testing::patientCall(), UUID::random(), mcpClient, SessionTargetInput(session))
            .ok);
}

TEST_F(BridgeCoordinatorTest, SendingChecksThePauseAfterTheInputAndTheSession) {
    const UUID session = firstSession();
    coordinator.setPaused(true);
    const auto send = [&](const UUID& target, std::string command) {
        return coordinator
            .sendCommand(testing::patientCall(), UUID::random(), mcpClient,
                         SendCommandInput(target, std::move(command)))
            .error;
    };
    // The checks come in this order: the input, then the session, and only then the pause.
    EXPECT_EQ(send(session, "")->code, ErrorCode::invalidArgument);
    EXPECT_EQ(send(UUID::random(), "ls")->code, ErrorCode::sessionNotFound);
    const auto paused = send(session, "ls");
    EXPECT_EQ(paused->code, ErrorCode::mcpPaused);
    // By the pause check the session has been validated, so the error carries its full reference
    // from the registry.
    EXPECT_EQ(paused->session, registry.session(session).reference())
        << "the validated session's full reference";
    const auto key = coordinator.sendKey(testing::patientCall(), UUID::random(), mcpClient,
                                         SendKeyInput(session, TerminalKey::upArrow, 1));
    EXPECT_EQ(key.error->code, ErrorCode::mcpPaused);
    // Neither change reached the terminal.
    EXPECT_EQ(terminal.count(Operation::sendCommand) + terminal.count(Operation::sendKey), 0u);
}

TEST_F(BridgeCoordinatorTest, ReadsGoOnWhilePaused) {
    const UUID session = firstSession();
    coordinator.setPaused(true);
    const auto status = coordinator.status(UUID::random(), mcpClient);
    EXPECT_TRUE(status.ok);
    // The status reports the pause rather than refusing.
    EXPECT_EQ(status.data->status.mcpState, MCPState::paused);
    EXPECT_TRUE(
        coordinator
            .listSessions(testing::patientCall(), UUID::random(), mcpClient, ListSessionsInput(true, true))
            .ok);
    EXPECT_TRUE(coordinator.activeSession(testing::patientCall(), UUID::random(), mcpClient).ok);
    EXPECT_TRUE(coordinator
                    .readOutput(testing::patientCall(), UUID::random(), mcpClient,
                                ReadOutputInput(session, OutputSource::visible, 50))
                    .ok);
    EXPECT_TRUE(
        coordinator
            .captureScreen(testing::patientCall(), UUID::random(), mcpClient, SessionTargetInput(session))
            .ok);
}

// The status's last request and error.

TEST_F(BridgeCoordinatorTest, StatusShowsThePreviousRequestThenNotesItself) {
    const UUID failed = UUID::random();
    // A key to a random id fails as sessionNotFound and becomes the last request and error.
    const auto failure = coordinator.sendKey(testing::patientCall(), failed, mcpClient,
                                             SendKeyInput(UUID::random(), TerminalKey::home, 1));

    const UUID firstStatus = UUID::random();
    // The status answers with the state before it, then notes itself.
    const auto first = coordinator.status(firstStatus, appClient);
    EXPECT_EQ(first.data->status.lastRequestId, failed);
    EXPECT_EQ(first.data->status.lastError, failure.error);

    const auto second = coordinator.status(UUID::random(), appClient);
    // The second status sees the first one, which cleared the error.
    EXPECT_EQ(second.data->status.lastRequestId, firstStatus);
    EXPECT_FALSE(second.data->status.lastError);
}

TEST_F(BridgeCoordinatorTest, StatusAnswersOkWhenTheTerminalFails) {
    // Only the terminal's status call fails; the bridge status itself still answers.
    terminal.failWith(Operation::status, PlatformError("Corvane.AppleScript", -1743), 1);
    const UUID requestId = UUID::random();
    const auto result = coordinator.status(requestId, mcpClient);
    ASSERT_TRUE(result.ok);
    // The failure becomes part of the answer: terminal unavailable and automation denied.
    EXPECT_EQ(result.data->status.terminalState, TerminalState::unavailable);
    EXPECT_EQ(result.data->status.automationPermission, AutomationPermission::denied);
    EXPECT_EQ(recordOf(requestId).status, RequestStatus::readComplete);
    EXPECT_FALSE(coordinator.statusSnapshot().lastError) << "the status call cleared the last error";
}

// Records.

TEST_F(BridgeCoordinatorTest, ARecordClearedMidOperationLeavesTheResultAlone) {
    const UUID session = firstSession();
    // Clears every record while the key is being sent, so the completion finds no record to
    // update.
    terminal.setHandler(Operation::sendKey, [this] { recorder.replace({}); });
    const auto result = coordinator.sendKey(testing::patientCall(), UUID::random(), mcpClient,
                                            SendKeyInput(session, TerminalKey::end, 1));
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(recorder.snapshot().empty());
}

TEST_F(BridgeCoordinatorTest, RequestsSharingAnIdCompleteTheFirstRecord) {
    const UUID requestId = UUID::random();
    // The first request is still running (its terminal call is held) when the second one arrives.
    terminal.setHandler(Operation::listSessions, [&] {
        // The handler removes itself first, so the inner request's listing runs normally instead
        // of entering it again.
        terminal.setHandler(Operation::listSessions, {});
        coordinator.activeSession(testing::patientCall(), requestId, mcpClient);
    });
    coordinator.listSessions(testing::patientCall(), requestId, mcpClient, ListSessionsInput(true, true));
    const auto records = recorder.snapshot();
    // Completion looks up the first record with the id, so both completions land on the listing's
    // record and the inner request's own record stays processing.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].toolName, ToolName::listSessions);
    EXPECT_EQ(records[0].status, RequestStatus::readComplete);
    EXPECT_EQ(records[1].toolName, ToolName::getActiveSession);
    EXPECT_EQ(records[1].status, RequestStatus::processing);
}

TEST_F(BridgeCoordinatorTest, OtherRequestsRunWhileOneWaitsForTheTerminal) {
    const UUID session = firstSession();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The send blocks inside the terminal call until the test releases it.
    terminal.setHandler(Operation::sendCommand, [&] {
        entered.set_value();
        released.wait();
    });
    const UUID sendId = UUID::random();
    auto sending = std::async(std::launch::async, [&] {
        return coordinator.sendCommand(testing::patientCall(), sendId, mcpClient,
                                       SendCommandInput(session, "sleep 1"));
    });
    // Waits until the send is inside the terminal, so the status below runs while it is held.
    entered.get_future().wait();

    const UUID statusId = UUID::random();
    EXPECT_TRUE(coordinator.status(statusId, appClient).ok);
    EXPECT_EQ(recordOf(statusId).status, RequestStatus::readComplete);
    // The held send is still processing while the status has finished.
    EXPECT_EQ(recordOf(sendId).status, RequestStatus::processing);

    release.set_value();
    EXPECT_TRUE(sending.get().ok);
    EXPECT_EQ(recordOf(sendId).status, RequestStatus::delivered);
}

// Changes that leave no record.

TEST_F(BridgeCoordinatorTest, PermissionAndPolicyChangesLeaveNoRecord) {
    const UUID session = firstSession();
    // setPermission and changeSessionPermission both return the changed session.
    EXPECT_EQ(coordinator.setPermission(SessionPermission::readOnly, session).permission,
              SessionPermission::readOnly);
    EXPECT_EQ(coordinator.changeSessionPermission(SessionPermission::allowed, session).permission,
              SessionPermission::allowed);
    EXPECT_EQ(registry.session(session).permission, SessionPermission::allowed);

    const UUID unknown = UUID::random();
    // An unknown session throws sessionNotFound from both calls, with equal errors.
    const auto error =
        testing::thrownError([&] { coordinator.setPermission(SessionPermission::blocked, unknown); });
    EXPECT_EQ(error.code, ErrorCode::sessionNotFound);
    EXPECT_EQ(testing::thrownError(
                  [&] { coordinator.changeSessionPermission(SessionPermission::blocked, unknown); }),
              error);

    // The policy and the pause change without a record or a last request.
    coordinator.setSessionPolicy(SessionPolicy::selective);
    coordinator.setPaused(true);
    coordinator.setPaused(false);
    EXPECT_TRUE(recorder.snapshot().empty());
    EXPECT_FALSE(coordinator.statusSnapshot().lastRequestId);

    // The tab on /dev/ttys001 matches the registered session, and the other one is new.
    terminal.setTabs({tab("/dev/ttys001", 10, 1, 1), tab("/dev/ttys009", 11, 2, 1)});
    const auto result = coordinator.listSessions(testing::patientCall(), UUID::random(), mcpClient,
                                                 ListSessionsInput(true, true));
    ASSERT_TRUE(result.ok);
    const auto& listed = result.data->sessions;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].permission, SessionPermission::allowed)
        << "a registered session keeps its permission";
    // Under the selective policy a new tab starts read-only, while a known session keeps the
    // permission set above.
    EXPECT_EQ(listed[1].permission, SessionPermission::readOnly) << "new tabs follow the new policy";
}

// The saved history survives requests made before the saved settings are in force.

class HistoryLossGuardTest : public BridgeCoordinatorTest {
protected:
    /// A history document saved by an earlier run, with persistent history on.
    void savedHistoryOfAnEarlierRun() {
        PrivacyRetentionSettings earlier;
        earlier.persistentHistoryEnabled = true;
        // An hour old by the system clock, within retention of the fixture's clock, which starts
        // near the real time.
        MCPRequestRecord old(UUID::random(), std::chrono::system_clock::now() - 1h, mcpClient,
                             ToolName::sendCommand, std::nullopt, RequestStatus::delivered);
        // A store on the system clock writes the document as an earlier run would have left it.
        HistoryStore(historyStore.filePath(), currentDate).save({old}, earlier);
        // The exact bytes, for comparing once requests have run.
        savedDocument = fileText(historyStore.filePath());
        ASSERT_FALSE(savedDocument.empty());
    }

    void writeSettingsDocument(const std::string& text) { std::ofstream(settingsStore.filePath()) << text; }

    /// A send and a read, both answered as usual.
    void sendAndRead() {
        const UUID session = firstSession();
        EXPECT_TRUE(coordinator
                        .sendCommand(testing::patientCall(), UUID::random(), mcpClient,
                                     SendCommandInput(session, "ls"))
                        .ok);
        EXPECT_TRUE(coordinator
                        .readOutput(testing::patientCall(), UUID::random(), mcpClient,
                                    ReadOutputInput(session, OutputSource::visible, 50))
                        .ok);
    }

    std::string savedDocument;
};

// The fixture's settings were never saved or loaded, so no settings are in force and the writes of
// the send and the read must leave the document untouched.
TEST_F(HistoryLossGuardTest, KeepsTheDocumentBeforeTheSettingsAreLoaded) {
    savedHistoryOfAnEarlierRun();
    sendAndRead();
    EXPECT_EQ(fileText(historyStore.filePath()), savedDocument);
}

TEST_F(HistoryLossGuardTest, KeepsTheDocumentAfterASettingsDocumentFailedToLoad) {
    for (const std::string& document :
         {std::string("not json"), std::string(R"({"schemaVersion": 2, "settings": {}})")}) {
        SCOPED_TRACE(document);
        savedHistoryOfAnEarlierRun();
        writeSettingsDocument(document);
        // Both documents fail to load, an unreadable one and one with schemaVersion 2, which
        // leaves no settings in force.
        EXPECT_ANY_THROW(settingsStore.load());
        sendAndRead();
        EXPECT_EQ(fileText(historyStore.filePath()), savedDocument);
        // Cleared between iterations so each one starts from the document alone.
        recorder.replace({});
    }
}

TEST_F(HistoryLossGuardTest, FollowsTheSettingsOnceTheyAreLoaded) {
    savedHistoryOfAnEarlierRun();
    writeSettingsDocument(R"({"schemaVersion": 1, "settings": {"persistentHistoryEnabled": true}})");
    settingsStore.load();
    sendAndRead();
    // The send and the read of this run replace the earlier run's document; the listing's record
    // was cleared by firstSession.
    EXPECT_EQ(historyStore.load().size(), 2u) << "the history of this run replaces the document";

    writeSettingsDocument(R"({"schemaVersion": 1, "settings": {"persistentHistoryEnabled": false}})");
    settingsStore.load();
    sendAndRead();
    // History off in the loaded settings removes the document.
    EXPECT_FALSE(std::filesystem::exists(historyStore.filePath()))
        << "history off in the loaded settings deletes it";
}

TEST_F(HistoryLossGuardTest, StillPrunesTheRecordsInMemory) {
    savedHistoryOfAnEarlierRun();
    // 400 days old, beyond retention of the fixture's clock.
    MCPRequestRecord ancient(UUID::random(), std::chrono::system_clock::now() - 400 * 24h, mcpClient,
                             ToolName::status, std::nullopt, RequestStatus::readComplete);
    recorder.replace({ancient});
    const UUID session = firstSession();
    coordinator.sendCommand(testing::patientCall(), UUID::random(), mcpClient,
                            SendCommandInput(session, "ls"));
    // The send prunes the old record from memory even though the document may not be written.
    ASSERT_EQ(recorder.snapshot().size(), 1u);
    EXPECT_EQ(recorder.snapshot()[0].toolName, ToolName::sendCommand);
    // The document on disk is still the earlier run's.
    EXPECT_EQ(fileText(historyStore.filePath()), savedDocument);
}

} // namespace
} // namespace corvane
