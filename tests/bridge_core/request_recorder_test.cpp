/*
 * Exercises a request recorder that keeps an in-memory list of MCP request records, and a history
 * store that saves such lists as a document in a temporary folder. Tests drive the recorder
 * through begin, complete and setSensitiveContent, then prune, persist, scrub or replace. They
 * check the list from snapshot and, where it matters, the document read back with load. A fixture
 * clock that tests move by hand feeds both the recorder and the store, and a counter of the
 * recorder's clock readings lets a test prove that a call never read the time. Parameterised cases
 * check summary truncation, and one test drives a separate recorder from eight threads.
 */
#include "bridge_core/history_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/uuid.hpp"
#include "support/temporary_folder.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

/// A recorder over a hand-moved clock that counts its readings, and a history store in a temporary
/// folder.
class RequestRecorderTest : public ::testing::Test {
protected:
    // The recorder's clock increments clockReadings before returning clock, so a test can compare
    // counts around a call. The store gets its own lambda that does not count, so store reads
    // never disturb the counter. Both capture this, so they see every later assignment to clock.
    RequestRecorderTest()
        : recorder([this] {
              ++clockReadings;
              return clock;
          }),
          store(folder / "history.json", [this] { return clock; }) {}

    // Uses a fresh random id so records from separate calls do not share an id, and passes the
    // fixture client. The id is returned for later complete or setSensitiveContent calls.
    UUID begin(ToolName tool = ToolName::sendCommand,
               std::optional<SessionReference> session = std::nullopt) {
        const UUID id = UUID::random();
        recorder.begin(id, client, tool, session);
        return id;
    }

    // A list that does not hold exactly one record is a nonfatal failure. On an empty list a
    // default record is returned, so the caller's comparison fails instead of calling front on an
    // empty vector.
    MCPRequestRecord only() const {
        const auto records = recorder.snapshot();
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? MCPRequestRecord() : records.front();
    }

    // Persistent history is switched on so that persist saves rather than deletes; previewMaximum
    // defaults to 2000 characters.
    static PrivacyRetentionSettings storing(bool commands, bool previews,
                                            std::int64_t previewMaximum = 2000) {
        PrivacyRetentionSettings settings;
        settings.persistentHistoryEnabled = true;
        settings.storeCommandBody = commands;
        settings.storeOutputPreview = previews;
        settings.outputPreviewMaxCharacters = previewMaximum;
        return settings;
    }

    /// Makes every save of the store fail: its document path is taken by a folder that is not empty.
    void breakStore() {
        // The file must go first, because create_directories throws where a regular file already
        // sits on the path.
        std::filesystem::remove(folder / "history.json");
        std::filesystem::create_directories(folder / "history.json" / "occupied");
    }

    // Members are built in declaration order, so folder exists before store's constructor uses its
    // path. The clock lambdas read clock and clockReadings only when called.
    TemporaryFolder folder;
    // Starting at the real present keeps records begun without moving the clock inside any
    // retention window.
    Date clock = std::chrono::system_clock::now();
    int clockReadings = 0;
    ClientIdentitySummary client{"MCP stdio client", "1.2"};
    RequestRecorder recorder;
    HistoryStore store;
};

TEST_F(RequestRecorderTest, BeginAppendsAProcessingRecord) {
    const SessionReference session(UUID::random());
    const UUID id = begin(ToolName::readOutput, session);
    MCPRequestRecord expected(id, clock, client, ToolName::readOutput, session, RequestStatus::processing);
    EXPECT_EQ(only(), expected);

    // Begin does not look for an existing id: the same id appends a second record carrying the new
    // tool and no session.
    recorder.begin(id, client, ToolName::status, std::nullopt);
    const auto records = recorder.snapshot();
    ASSERT_EQ(records.size(), 2u) << "a repeated id adds a second record";
    EXPECT_EQ(records[1].toolName, ToolName::status);
    EXPECT_FALSE(records[1].sessionSnapshot);
}

TEST_F(RequestRecorderTest, CompleteSetsTheOutcomeAndDuration) {
    const UUID id = begin();
    const Date receivedAt = clock;
    // 1999 µs is just under 2 ms, so the expected 1 shows truncation rather than rounding.
    clock += 1999us;
    const StructuredError error(ErrorCode::sessionBusy, "The Terminal session is busy.",
                                "terminal_send_command", std::nullopt, true, "wait");
    recorder.complete(id, RequestStatus::rejected, 12, true, error);
    MCPRequestRecord record = only();
    EXPECT_EQ(record.status, RequestStatus::rejected);
    EXPECT_EQ(record.completedAt, receivedAt + 1999us);
    EXPECT_EQ(record.durationMilliseconds, 1) << "1.999 ms is truncated to 1";
    EXPECT_EQ(record.outputCharacterCount, 12);
    EXPECT_EQ(record.outputTruncated, true);
    EXPECT_EQ(record.error, error);

    // The clock now reads 5 s before receivedAt, so completedAt precedes receivedAt; the expected
    // duration is clamped to 0 rather than going negative. Completing the same id twice overwrites
    // the first outcome.
    clock = receivedAt - 5s;
    recorder.complete(id, RequestStatus::delivered, std::nullopt, std::nullopt, std::nullopt);
    record = only();
    EXPECT_EQ(record.status, RequestStatus::delivered);
    EXPECT_EQ(record.durationMilliseconds, 0) << "a clock that went back gives 0";
    EXPECT_FALSE(record.outputCharacterCount);
    EXPECT_FALSE(record.outputTruncated);
    EXPECT_FALSE(record.error) << "absent arguments clear earlier values";
}

TEST_F(RequestRecorderTest, UnknownIdsChangeNothingAndReadNoClock) {
    begin();
    const auto before = recorder.snapshot();
    const int readings = clockReadings;
    // The compared readings show that an unknown id is looked up and rejected before the recorder
    // reads its clock.
    recorder.complete(UUID::random(), RequestStatus::delivered, 1, false, std::nullopt);
    recorder.setSensitiveContent(UUID::random(), "ls", "out", storing(true, true));
    EXPECT_EQ(recorder.snapshot(), before);
    EXPECT_EQ(clockReadings, readings);
}

TEST_F(RequestRecorderTest, OnlyTheFirstRecordOfAnIdIsEdited) {
    const UUID id = begin();
    recorder.begin(id, client, ToolName::sendCommand, std::nullopt);
    recorder.complete(id, RequestStatus::delivered, std::nullopt, std::nullopt, std::nullopt);
    // Both edits land on records[0], the first record with the id; the second stays processing
    // with no body.
    recorder.setSensitiveContent(id, "ls", std::nullopt, storing(true, false));
    const auto records = recorder.snapshot();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].status, RequestStatus::delivered);
    EXPECT_EQ(records[0].commandBody, "ls");
    EXPECT_EQ(records[1].status, RequestStatus::processing);
    EXPECT_FALSE(records[1].commandBody);
}

// The name becomes the case's test-name suffix through the lambda that ends the instantiation.
struct SensitiveCase {
    const char* name;
    std::string command;
    std::optional<std::string> expectedSummary;
};

// Inheriting the fixture gives each parameter case its own recorder, folder and store.
class CommandSummaryTest : public RequestRecorderTest, public ::testing::WithParamInterface<SensitiveCase> {};

TEST_P(CommandSummaryTest, KeepsTheFirst256Characters) {
    const UUID id = begin();
    // The body is kept whole while only the summary is cut, so both fields are checked against
    // different values.
    recorder.setSensitiveContent(id, GetParam().command, std::nullopt, storing(true, false));
    const auto record = only();
    EXPECT_EQ(record.commandBody, GetParam().command);
    EXPECT_EQ(record.commandSummary, GetParam().expectedSummary);
}

// Concatenates unit times; a count of zero or less gives an empty string.
std::string repeated(const std::string& unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

// The cases straddle 256: exactly 256 is kept whole and 257 loses one. The multi-code-point units
// show the limit counts characters, not bytes or code points: 257 flags of two code points each
// keep 256 flags, 512 code points.
INSTANTIATE_TEST_SUITE_P(
    Lengths, CommandSummaryTest,
    ::testing::Values(SensitiveCase{"Short", "ls -la", "ls -la"},
                      SensitiveCase{"Exactly256", std::string(256, 'a'), std::string(256, 'a')},
                      SensitiveCase{"Of257", std::string(257, 'a'), std::string(256, 'a')},
                      // Flags and decomposed accents count as one character each.
                      SensitiveCase{"Flags", repeated("\U0001F1E9\U0001F1EA", 257),
                                    repeated("\U0001F1E9\U0001F1EA", 256)},
                      SensitiveCase{"Decomposed", repeated("e\u0301", 300), repeated("e\u0301", 256)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RequestRecorderTest, SensitiveContentFollowsTheSettingsAndNeverClears) {
    const UUID id = begin();
    // With a maximum of 2, the first character is two code points and the second is one, so the
    // expected preview keeps three code points and drops "abc".
    recorder.setSensitiveContent(id, "echo first", "e\u0301\u00e9abc", storing(true, true, 2));
    auto record = only();
    EXPECT_EQ(record.commandSummary, "echo first");
    EXPECT_EQ(record.outputPreview, "e\u0301\u00e9") << "two characters, the first decomposed";

    // Both flags off: the stored fields are expected to stay as they were, not to be cleared.
    recorder.setSensitiveContent(id, "echo second", "other", storing(false, false));
    record = only();
    EXPECT_EQ(record.commandBody, "echo first") << "a flag that is off leaves the field as it was";
    EXPECT_EQ(record.outputPreview, "e\u0301\u00e9");

    recorder.setSensitiveContent(id, std::nullopt, std::nullopt, storing(true, true));
    EXPECT_EQ(only(), record) << "absent arguments leave the fields";

    // A maximum of 0 yields a present empty string, which differs from an absent preview.
    recorder.setSensitiveContent(id, std::nullopt, "text", storing(false, true, 0));
    EXPECT_EQ(only().outputPreview, "") << "a maximum of 0 stores an empty, present preview";
}

// Records are begun out of time order. Ages 3 h, 1 h, 2 h and 30 days: the 30-day one falls
// outside retention, and a maximum of 2 then keeps the 1 h and 2 h records, newest first.
TEST_F(RequestRecorderTest, PersistPrunesNewestFirstAndSaves) {
    PrivacyRetentionSettings settings = storing(false, false);
    settings.maximumRecordCount = 2;
    const Date now = std::chrono::system_clock::now();
    clock = now - 3h;
    const UUID oldest = begin();
    clock = now - 1h;
    const UUID newest = begin();
    clock = now - 2h;
    const UUID middle = begin();
    clock = now - 30 * 24h;
    begin(); // outside the seven days of retention

    recorder.persist(store, settings);
    auto records = recorder.snapshot();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].requestId, newest);
    EXPECT_EQ(records[1].requestId, middle);
    (void)oldest;
    std::vector<UUID> saved;
    for (const auto& record : store.load())
        saved.push_back(record.requestId);
    EXPECT_EQ(saved, (std::vector<UUID>{newest, middle})) << "the document holds the pruned list";

    // After a persist has reordered the list, a new begin is still appended at the end, not placed
    // by time.
    const UUID later = begin();
    EXPECT_EQ(recorder.snapshot().back().requestId, later) << "records begun afterwards are appended";
}

TEST_F(RequestRecorderTest, RetentionCountsBackFromTheRecordersClock) {
    // Years before the real present: measured from the system clock, both records would be pruned.
    const Date present = Date{} + 1000 * 24h;
    // Eight and six days back straddle the seven-day window counted from present, the recorder's
    // clock; the system clock would put both far outside it.
    clock = present - 8 * 24h;
    begin(); // beyond the seven days of retention
    clock = present - 6 * 24h;
    const UUID kept = begin();
    clock = present;

    recorder.persist(store, storing(false, false));
    ASSERT_EQ(recorder.snapshot().size(), 1u);
    EXPECT_EQ(recorder.snapshot()[0].requestId, kept);
    const auto saved = store.load();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].requestId, kept);
}

// Pruning to one record happens before the save, so the pruned list stays in memory though the
// save throws.
TEST_F(RequestRecorderTest, AFailedPersistKeepsThePrunedList) {
    PrivacyRetentionSettings settings = storing(false, false);
    settings.maximumRecordCount = 1;
    begin();
    clock += 1s;
    const UUID kept = begin();
    breakStore();
    // FAIL is reached only if persist returns normally; the catch checks the error code the store
    // reports.
    try {
        recorder.persist(store, settings);
        FAIL() << "the save should fail";
    } catch (const StructuredError& error) {
        EXPECT_EQ(error.code, ErrorCode::historyStorageFailed);
    }
    ASSERT_EQ(recorder.snapshot().size(), 1u);
    EXPECT_EQ(recorder.snapshot()[0].requestId, kept);
}

TEST_F(RequestRecorderTest, EveryChangeAfterASaveIsInTheNextDocument) {
    // The store writes records it was given before from the text it made then; a record the recorder
    // changed since must be written as it is now, whichever way it was changed.
    const PrivacyRetentionSettings settings = storing(true, true);
    const UUID command = begin();
    clock += 1s;
    const UUID read = begin(ToolName::readOutput);
    clock += 1s;
    const UUID untouched = begin(ToolName::status);
    recorder.persist(store, settings);
    // The record begun last, untouched, comes first in the loaded document.
    const MCPRequestRecord savedUntouched = store.load().front();

    recorder.setSensitiveContent(command, "make test", std::nullopt, settings);
    recorder.complete(command, RequestStatus::delivered, std::nullopt, std::nullopt, std::nullopt);
    recorder.setSensitiveContent(read, std::nullopt, "all passed", settings);
    recorder.complete(read, RequestStatus::readComplete, 10, false, std::nullopt);
    // The second save follows edits made by both setSensitiveContent and complete, and the checks
    // expect each one to appear.
    recorder.persist(store, settings);
    auto saved = store.load();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0], savedUntouched) << "newest first";
    EXPECT_EQ(saved[1].requestId, read);
    EXPECT_EQ(saved[1].status, RequestStatus::readComplete);
    EXPECT_EQ(saved[1].outputPreview, "all passed");
    EXPECT_EQ(saved[1].outputCharacterCount, 10);
    EXPECT_EQ(saved[2].requestId, command);
    EXPECT_EQ(saved[2].status, RequestStatus::delivered);
    EXPECT_EQ(saved[2].commandBody, "make test");

    PrivacyRetentionSettings lean = settings;
    lean.storeOutputPreview = false;
    // With previews off, scrub clears previews in memory and rewrites the document; command bodies
    // survive because storeCommandBody is still on.
    recorder.scrub(store, lean);
    saved = store.load();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_FALSE(saved[1].outputPreview);
    EXPECT_EQ(saved[2].commandBody, "make test");

    // A list installed whole replaces every record, also one equal to a saved one but for its status.
    auto records = recorder.snapshot();
    // records[0] is the untouched record, since the earlier persists left the list newest first.
    records[0].status = RequestStatus::failed;
    recorder.replace(records);
    recorder.persist(store, lean);
    EXPECT_EQ(store.load()[0].requestId, untouched);
    EXPECT_EQ(store.load()[0].status, RequestStatus::failed);
}

TEST_F(RequestRecorderTest, PersistsFromManyThreadsEndWithTheLatestListOnDisk) {
    // Saves that pile up are served by fewer writes; whichever write comes last holds every record.
    const PrivacyRetentionSettings settings = storing(true, false);
    // This recorder reads currentDate rather than the fixture clock, so its records carry real
    // times and the test expects none to be pruned.
    RequestRecorder shared(currentDate);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        // thread is captured by value so each lambda keeps its own number, giving distinct bodies:
        // thread 3, command 7 gives "echo 307".
        threads.emplace_back([&, thread] {
            for (int command = 0; command < 10; ++command) {
                const UUID id = UUID::random();
                shared.begin(id, client, ToolName::sendCommand, std::nullopt);
                shared.setSensitiveContent(id, "echo " + std::to_string(thread * 100 + command), std::nullopt,
                                           settings);
                shared.complete(id, RequestStatus::delivered, std::nullopt, std::nullopt, std::nullopt);
                shared.persist(store, settings);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    const auto saved = store.load();
    const auto held = shared.snapshot();
    ASSERT_EQ(saved.size(), 80u);
    ASSERT_EQ(held.size(), 80u);
    // Comparing index by index checks that the order on disk matches the recorder's final order,
    // not just the same set.
    for (std::size_t index = 0; index < saved.size(); ++index) {
        EXPECT_EQ(saved[index].requestId, held[index].requestId) << "in the recorder's order";
        EXPECT_EQ(saved[index].commandBody, held[index].commandBody);
        EXPECT_EQ(saved[index].status, RequestStatus::delivered);
    }
}

TEST_F(RequestRecorderTest, PersistWithHistoryOffPrunesAndDeletesTheDocument) {
    // Saving an empty list first makes the document exist, so its removal can be observed.
    store.save({}, storing(false, false));
    ASSERT_TRUE(std::filesystem::exists(store.filePath()));
    // Default-constructed settings are used as history off here; only the record maximum is set.
    PrivacyRetentionSettings off;
    off.maximumRecordCount = 1;
    begin();
    begin();
    recorder.persist(store, off);
    EXPECT_EQ(recorder.snapshot().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(store.filePath()));
}

TEST_F(RequestRecorderTest, PruneLeavesTheDocumentAlone) {
    store.save({}, storing(false, false));
    PrivacyRetentionSettings off;
    off.maximumRecordCount = 1;
    begin();
    begin();
    // Prune works on memory only: the list shrinks to one while the document stays.
    recorder.prune(off);
    EXPECT_EQ(recorder.snapshot().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(store.filePath()));
}

TEST_F(RequestRecorderTest, ScrubClearsWhatTheSettingsNoLongerAllowWithoutPruning) {
    PrivacyRetentionSettings settings = storing(true, true);
    for (int i = 0; i < 3; ++i) {
        const UUID id = begin();
        recorder.setSensitiveContent(id, "secret", "output", settings);
    }
    settings.storeCommandBody = false;
    settings.maximumRecordCount = 1;
    // Scrub applies the flags but not the maximum of 1, so all three records remain, with bodies
    // and summaries cleared.
    recorder.scrub(store, settings);
    const auto records = recorder.snapshot();
    ASSERT_EQ(records.size(), 3u) << "no pruning";
    for (const auto& record : records) {
        EXPECT_FALSE(record.commandBody);
        EXPECT_FALSE(record.commandSummary);
        EXPECT_EQ(record.outputPreview, "output");
    }
    EXPECT_EQ(store.load().size(), 3u);

    breakStore();
    settings.storeOutputPreview = false;
    // The save fails on the broken store, yet the cleared previews are expected to stay in memory.
    EXPECT_THROW(recorder.scrub(store, settings), StructuredError);
    for (const auto& record : recorder.snapshot())
        EXPECT_FALSE(record.outputPreview) << "the clearing stays although the save failed";
}

TEST_F(RequestRecorderTest, ReplaceInstallsTheListAsGiven) {
    begin();
    MCPRequestRecord a(UUID::random(), clock, client, ToolName::status, std::nullopt,
                       RequestStatus::readComplete);
    MCPRequestRecord b(UUID::random(), clock - 1h, client, ToolName::sendKey, std::nullopt,
                       RequestStatus::failed);
    // The list is kept in the order given, with no sorting by time; an empty list is also
    // accepted.
    recorder.replace({b, a});
    EXPECT_EQ(recorder.snapshot(), (std::vector<MCPRequestRecord>{b, a}));
    recorder.replace({});
    EXPECT_TRUE(recorder.snapshot().empty());
}

TEST_F(RequestRecorderTest, BeginDropsTheOldestRecordsBeyondTheMaximum) {
    recorder.setMaximumRecordCount(3);
    // Installed out of arrival order, as after a prune: the oldest is in the middle.
    MCPRequestRecord newest(UUID::random(), clock - 1min, client, ToolName::status, std::nullopt,
                            RequestStatus::readComplete);
    MCPRequestRecord oldest(UUID::random(), clock - 3h, client, ToolName::status, std::nullopt,
                            RequestStatus::readComplete);
    MCPRequestRecord middle(UUID::random(), clock - 2h, client, ToolName::status, std::nullopt,
                            RequestStatus::readComplete);
    // Maximum 3 with ages 1 min, 3 h and 2 h: the first begin drops the 3 h record, and the second
    // drops the 2 h one. Eviction goes by receivedAt, not by position.
    recorder.replace({newest, oldest, middle});

    const UUID first = begin();
    EXPECT_EQ(recorder.snapshot().size(), 3u);
    const UUID second = begin();
    std::vector<UUID> ids;
    for (const MCPRequestRecord& record : recorder.snapshot())
        ids.push_back(record.requestId);
    EXPECT_EQ(ids, (std::vector<UUID>{newest.requestId, first, second}));

    // Completing still finds each kept record; a dropped one is an unknown id.
    recorder.complete(first, RequestStatus::delivered, std::nullopt, std::nullopt, std::nullopt);
    // oldest was dropped, so this complete finds no record and changes nothing.
    recorder.complete(oldest.requestId, RequestStatus::failed, std::nullopt, std::nullopt, std::nullopt);
    const auto records = recorder.snapshot();
    EXPECT_EQ(records[1].status, RequestStatus::delivered);
    EXPECT_EQ(records[0].status, RequestStatus::readComplete);
    EXPECT_EQ(records[2].status, RequestStatus::processing);
}

TEST_F(RequestRecorderTest, UnsetTheListIsBoundedByTheHighestMaximumTheSettingsAllow) {
    // With no maximum set, the list is expected to stop at the settings' upper bound. The loop
    // begins bound records 1 ms apart, so the next begin must evict the first.
    const auto bound = static_cast<std::size_t>(PrivacyRetentionSettings::maximumRecordCountBound);
    const UUID first = begin(ToolName::status);
    for (std::size_t request = 1; request < bound; ++request) {
        clock += 1ms;
        begin(ToolName::status);
    }
    EXPECT_EQ(recorder.snapshot().size(), bound);
    clock += 1ms;
    const UUID last = begin(ToolName::status);
    const auto records = recorder.snapshot();
    ASSERT_EQ(records.size(), bound);
    EXPECT_NE(records.front().requestId, first) << "the oldest made room";
    EXPECT_EQ(records.back().requestId, last);
}

TEST_F(RequestRecorderTest, ManyRequestsKeepTheListAtTheMaximum) {
    recorder.setMaximumRecordCount(50);
    UUID last;
    for (int request = 0; request < 500; ++request) {
        clock += 1ms;
        last = begin(ToolName::status);
        recorder.complete(last, RequestStatus::readComplete, std::nullopt, std::nullopt, std::nullopt);
    }
    const auto records = recorder.snapshot();
    ASSERT_EQ(records.size(), 50u);
    EXPECT_EQ(records.back().requestId, last);
    EXPECT_EQ(records.back().status, RequestStatus::readComplete);
    // The 50 kept records are the last ones, 1 ms apart, so the front one is 49 ms older than the
    // clock.
    EXPECT_EQ(records.front().receivedAt, clock - 49ms);
}

TEST_F(RequestRecorderTest, TheFirstOfTwoRecordsWithOneIdIsStillEditedWhenTheOtherIsDropped) {
    recorder.setMaximumRecordCount(2);
    const UUID id = UUID::random();
    // The two records of the id are one hour apart, so the first one is the older.
    clock -= 1h;
    recorder.begin(id, client, ToolName::sendKey, std::nullopt);
    clock += 1h;
    recorder.begin(id, client, ToolName::sendKey, std::nullopt);
    recorder.complete(id, RequestStatus::delivered, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(recorder.snapshot()[0].status, RequestStatus::delivered);
    EXPECT_EQ(recorder.snapshot()[1].status, RequestStatus::processing);

    // The maximum of 2 drops the older record of the id. The remaining one becomes the first with
    // that id and takes the next complete.
    begin(); // drops the older record of the id
    recorder.complete(id, RequestStatus::failed, std::nullopt, std::nullopt, std::nullopt);
    const auto records = recorder.snapshot();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].requestId, id);
    EXPECT_EQ(records[0].status, RequestStatus::failed);
}

TEST_F(RequestRecorderTest, TheRevisionMovesWithEveryChangeAndOnlyThen) {
    // The revision is expected to move on begin, on complete and setSensitiveContent for a known
    // id, and on replace. A snapshot or an unknown id leaves it unchanged.
    const std::uint64_t start = recorder.revision();
    const UUID id = begin();
    const std::uint64_t begun = recorder.revision();
    EXPECT_NE(begun, start);
    recorder.snapshot();
    recorder.complete(UUID::random(), RequestStatus::delivered, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(recorder.revision(), begun);
    recorder.complete(id, RequestStatus::delivered, std::nullopt, std::nullopt, std::nullopt);
    const std::uint64_t completed = recorder.revision();
    EXPECT_NE(completed, begun);
    recorder.setSensitiveContent(id, std::string("ls"), std::nullopt, storing(true, false));
    EXPECT_NE(recorder.revision(), completed);
    const std::uint64_t before = recorder.revision();
    recorder.replace({});
    EXPECT_NE(recorder.revision(), before);
}

} // namespace
} // namespace corvane
