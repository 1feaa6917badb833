/*
 * Tests HistoryStore, which writes request records as one JSON document holding a schema version
 * and the records, and reads it back. The tests check round trips with dates cut to whole seconds,
 * that every save produces the bytes of a whole fresh encoding even when texts from earlier saves
 * are reused, and that privacy settings are applied while saving. They also cover the errors for
 * documents that do not read or are too large, file modes, replacement that keeps the earlier
 * document on failure, removal of temporary files left by interrupted saves, setting a failed
 * document aside before the next save, and which files the store holds open. Each test gets a
 * fresh temporary folder, with the document two folders below it so the creation of missing
 * folders can be seen.
 */
#include "bridge_core/core_test_support.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_core/store_test_support.hpp"
#include "bridge_models/caught_failure.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/uuid.hpp"
#include "platform/platform_error.hpp"
#include "platform/user_folders.hpp"
#include "support/captured_log.hpp"
#include "support/fake_clock.hpp"
#include "support/json_value.hpp"

#include <functional>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

/// 2026-03-14T12:00:00Z.
const Date noon = at(1773489600);

// Fixture shared by the store tests; members are built in declaration order.
class HistoryStoreTest : public ::testing::Test {
protected:
    // Persistent history on with command bodies and previews kept, the starting point for tests
    // that want everything written.
    static PrivacyRetentionSettings keepEverything() {
        PrivacyRetentionSettings settings;
        settings.persistentHistoryEnabled = true;
        settings.storeCommandBody = true;
        settings.storeOutputPreview = true;
        return settings;
    }

    // Completion comes 1250 ms after receipt, so a receipt at noon plus 750 ms completes on a
    // whole second and the rounding of each date can be told apart.
    static MCPRequestRecord commandRecord(Date receivedAt) {
        MCPRequestRecord record(
            UUID::random(), receivedAt, ClientIdentitySummary("MCP stdio client", "1.0"),
            ToolName::sendCommand,
            SessionReference(UUID::random(), std::string("zsh"), std::string("/dev/ttys001")),
            RequestStatus::delivered);
        record.completedAt = receivedAt + 1250ms;
        record.durationMilliseconds = 1250;
        record.commandBody = "ls -la";
        record.commandSummary = "ls -la";
        return record;
    }

    // Has no session and carries an error, so the optional session and the error both take part in
    // round trips.
    static MCPRequestRecord readRecord(Date receivedAt, std::string preview) {
        MCPRequestRecord record(UUID::random(), receivedAt, ClientIdentitySummary("Corvane.app"),
                                ToolName::readOutput, std::nullopt, RequestStatus::readComplete);
        record.outputCharacterCount = 12;
        record.outputTruncated = false;
        record.outputPreview = std::move(preview);
        record.error =
            StructuredError(ErrorCode::outputTruncated, "The output exceeded the requested character limit.",
                            "terminal_read_output", std::nullopt, true, "Retry.");
        return record;
    }

    // Floors both dates to whole seconds, the form a loaded record has; 12:00:00.750 becomes
    // 12:00:00, it is not rounded up.
    static MCPRequestRecord withWholeSeconds(MCPRequestRecord record) {
        record.receivedAt = std::chrono::floor<std::chrono::seconds>(record.receivedAt);
        if (record.completedAt) {
            record.completedAt = std::chrono::floor<std::chrono::seconds>(*record.completedAt);
        }
        return record;
    }

    // Loads from the fixture's store and returns the StructuredError the load throws, for the
    // error checks.
    StructuredError loadError() {
        return thrownError([&] { store.load(); });
    }

    // The paths are declared before store because members initialise in declaration order and
    // store is built from file.
    TemporaryFolder folder;
    std::filesystem::path supportFolder = folder / "share" / "Corvane";
    std::filesystem::path file = supportFolder / "history.json";
    HistoryStore store{file, currentDate};
};

// Loading with no document yields no records and must not create the support folder.
TEST_F(HistoryStoreTest, LoadWithoutADocumentIsEmptyAndCreatesNothing) {
    EXPECT_TRUE(store.load().empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "share"));

    // A file where the folder should be: there is no document either, and nothing to delete.
    writeText(folder / "share", "a file, not a folder");
    EXPECT_TRUE(store.load().empty());
    EXPECT_NO_THROW(store.deleteFile());
    // The file in the folder's place is not the document, so deleteFile leaves it untouched.
    EXPECT_EQ(readText(folder / "share"), "a file, not a folder");
}

TEST_F(HistoryStoreTest, RoundTripKeepsOrderAndDropsFractionsOfSeconds) {
    std::vector<MCPRequestRecord> records{commandRecord(noon + 750ms), readRecord(noon - 1h, "total 0")};

    store.save(records, keepEverything());

    std::vector<MCPRequestRecord> expected{withWholeSeconds(records[0]), withWholeSeconds(records[1])};
    // A second store on the same file reads back both records, dates floored, in the order saved.
    EXPECT_EQ(HistoryStore(file, currentDate).load(), expected);

    auto document = nlohmann::json::parse(readText(file));
    EXPECT_EQ(document["schemaVersion"], 1);
    EXPECT_EQ(document["records"][0]["receivedAt"], "2026-03-14T12:00:00Z");
    // 12:00:00.750 plus 1250 ms is exactly 12:00:02, so completedAt is written without loss.
    EXPECT_EQ(document["records"][0]["completedAt"], "2026-03-14T12:00:02Z");
    EXPECT_EQ(document["records"][1]["receivedAt"], "2026-03-14T11:00:00Z");

    auto text = readText(file);
    // Keys appear in sorted order at both levels, as nlohmann::json's default object keeps them.
    EXPECT_LT(text.find("\"records\""), text.find("\"schemaVersion\""));
    EXPECT_LT(text.find("\"client\""), text.find("\"receivedAt\""));
    // Top-level keys are indented by two spaces, the indentation expectWholeDocumentForm
    // re-encodes with.
    EXPECT_NE(text.find("\n  \"schemaVersion\": 1"), std::string::npos) << text;
}

/// The document's bytes are those of the whole document encoded at once: parsing and re-encoding it with
/// the store's indentation changes nothing.
void expectWholeDocumentForm(const std::string& text) {
    // Any difference in spacing, escaping or key order between the saved text and a single
    // encoding of it shows up here.
    EXPECT_EQ(jsonText(nlohmann::json::parse(text), 2), text);
}

TEST_F(HistoryStoreTest, SavesInARowWriteTheWholeDocumentFormWhateverChangedBetweenThem) {
    MCPRequestRecord command = commandRecord(noon);
    // The preview has a newline, quotes, a tab and a non-ASCII letter, all of which must be
    // escaped in the written text.
    MCPRequestRecord read = readRecord(noon - 1h, "line one\nline \"two\"\t\u00e9");
    MCPRequestRecord pending(UUID::random(), noon + 1s, ClientIdentitySummary("Corvane.app"),
                             ToolName::status, std::nullopt, RequestStatus::processing);

    store.save({command, read, pending}, keepEverything());
    expectWholeDocumentForm(readText(file));

    // One record completed, one gone, one new, and the order changed.
    pending.status = RequestStatus::readComplete;
    pending.completedAt = noon + 2s;
    MCPRequestRecord later = commandRecord(noon + 5s);
    // A body holding braces, brackets and quotes must stay a string inside the record text.
    later.commandBody = "printf '%s' \"{ nested: [1, 2] }\"";
    std::vector<MCPRequestRecord> second{later, pending, command};
    store.save(second, keepEverything());
    const std::string text = readText(file);
    expectWholeDocumentForm(text);
    std::vector<MCPRequestRecord> expected;
    for (const MCPRequestRecord& record : second)
        expected.push_back(withWholeSeconds(record));
    EXPECT_EQ(HistoryStore(file, currentDate).load(), expected);
    // Index 1 is the pending record, now completed; a stale text of it would still say processing.
    EXPECT_EQ(nlohmann::json::parse(text)["records"][1]["status"], "readComplete") << text;

    // Settings that keep less change the records written, not only the list.
    PrivacyRetentionSettings lean = keepEverything();
    // The same records under leaner settings must produce new record texts without the body, not
    // the texts of the previous save.
    lean.storeCommandBody = false;
    store.save(second, lean);
    expectWholeDocumentForm(readText(file));
    EXPECT_FALSE(HistoryStore(file, currentDate).load()[0].commandBody.has_value());

    store.save({}, keepEverything());
    expectWholeDocumentForm(readText(file));
    // A record listed twice is written twice and reads back as two records.
    store.save({command, command}, keepEverything());
    expectWholeDocumentForm(readText(file));
    EXPECT_EQ(HistoryStore(file, currentDate).load().size(), 2u);

    // Two different records with one id are each written as they are, in this save and the next.
    MCPRequestRecord retried = command;
    retried.status = RequestStatus::failed;
    retried.commandBody = "ls -la /tmp";
    store.save({command, retried, command}, keepEverything());
    expectWholeDocumentForm(readText(file));
    EXPECT_EQ(HistoryStore(file, currentDate).load(),
              (std::vector<MCPRequestRecord>{withWholeSeconds(command), withWholeSeconds(retried),
                                             withWholeSeconds(command)}));
    // Reordering the two versions must not swap or merge their texts.
    store.save({retried, command}, keepEverything());
    EXPECT_EQ(HistoryStore(file, currentDate).load(),
              (std::vector<MCPRequestRecord>{withWholeSeconds(retried), withWholeSeconds(command)}));
}

TEST_F(HistoryStoreTest, SavesOfSharedRecordsWriteWhatAStoreWithoutEarlierSavesWrites) {
    // A store reuses the text of a record it was given before, found where the last list had it or by
    // its id; whatever the lists, each document has the bytes of a first save of the same list.
    using Shared = std::shared_ptr<const MCPRequestRecord>;
    const Shared a = std::make_shared<const MCPRequestRecord>(commandRecord(noon));
    const Shared b = std::make_shared<const MCPRequestRecord>(readRecord(noon - 1h, "total 0"));
    const Shared c = std::make_shared<const MCPRequestRecord>(commandRecord(noon - 2h));
    MCPRequestRecord changed = *b;
    changed.status = RequestStatus::failed;
    const Shared bChanged = std::make_shared<const MCPRequestRecord>(changed);
    // Equal in content to b but a separate object.
    const Shared bAgain = std::make_shared<const MCPRequestRecord>(*b);
    MCPRequestRecord sameId = *a;
    sameId.commandBody = "rm -rf build";
    // Same id as a with a different body.
    const Shared aOther = std::make_shared<const MCPRequestRecord>(sameId);

    const std::vector<std::pair<const char*, std::vector<Shared>>> lists = {
        {"first", {a, b, c}},
        {"the same", {a, b, c}},
        {"a new one before them, the last dropped", {c, a, b}},
        {"reversed", {b, a, c}},
        {"one changed", {bChanged, a, c}},
        {"the first copy back, made again", {bAgain, a, c}},
        {"one twice", {a, a, c}},
        {"two records with one id", {a, aOther, b}},
        {"the other one of that id first", {aOther, a, b}},
        {"one left", {c}},
        {"the others back", {a, b, c}},
    };
    int round = 0;
    for (const auto& [name, list] : lists) {
        SCOPED_TRACE(name);
        // The long-lived store saves each list after all the earlier ones.
        store.saveShared(list, keepEverything());
        const auto fresh = folder / ("fresh-" + std::to_string(round++) + ".json");
        // A new store per round, each with its own file, writes the same list as a first save; the
        // two files must match byte for byte.
        HistoryStore(fresh, currentDate).saveShared(list, keepEverything());
        EXPECT_EQ(readText(file), readText(fresh));
    }
}

TEST_F(HistoryStoreTest, AHistoryOfManyRecordsIsWrittenWholeAndInOrder) {
    // More records than one vectored write takes pieces.
    std::vector<MCPRequestRecord> records;
    // 1500 records, each with a distinct body and a second apart.
    for (int index = 0; index < 1500; ++index) {
        MCPRequestRecord record = commandRecord(noon + std::chrono::seconds(index));
        record.commandBody = "echo " + std::to_string(index);
        records.push_back(record);
    }
    std::vector<MCPRequestRecord> expected;
    for (const MCPRequestRecord& record : records)
        expected.push_back(withWholeSeconds(record));

    store.save(records, keepEverything());
    expectWholeDocumentForm(readText(file));
    EXPECT_EQ(HistoryStore(file, currentDate).load(), expected);

    // The next save reuses the texts of the records kept and adds the new one.
    records.erase(records.begin());
    expected.erase(expected.begin());
    records.push_back(commandRecord(noon + 1h));
    expected.push_back(withWholeSeconds(records.back()));
    store.save(records, keepEverything());
    expectWholeDocumentForm(readText(file));
    EXPECT_EQ(HistoryStore(file, currentDate).load(), expected);
}

// An empty list with persistent history on is written as an empty document, unlike the off
// setting, which deletes it.
TEST_F(HistoryStoreTest, AnEmptyListWithPersistentHistoryOnWritesAnEmptyDocument) {
    store.save({commandRecord(noon)}, keepEverything());

    store.save({}, keepEverything());

    EXPECT_EQ(nlohmann::json::parse(readText(file)),
              nlohmann::json::parse(R"({"records": [], "schemaVersion": 1})"));
    expectWholeDocumentForm(readText(file));
}

TEST_F(HistoryStoreTest, ReadsOtherISO8601FormsOfADate) {
    std::filesystem::create_directories(supportFolder);
    auto record = writtenTree(commandRecord(noon), DateForm::iso8601);
    // 13:00:00.5 at +01:00 is 12:00:00.5 UTC, noon plus 500 ms; fractions are kept when reading,
    // only saving drops them.
    record["receivedAt"] = "2026-03-14T13:00:00.5+01:00";
    writeText(file, nlohmann::json{{"schemaVersion", 1}, {"records", {record}}}.dump());

    EXPECT_EQ(store.load().at(0).receivedAt, noon + 500ms);
}

// A person may edit the document by hand: laid out otherwise, it still reads as the records the store
// wrote.
TEST_F(HistoryStoreTest, AHandEditedDocumentReadsAsTheOneTheStoreWrote) {
    // Dates already whole, so the records compare equal to what loads back.
    const std::vector<MCPRequestRecord> records{withWholeSeconds(commandRecord(noon)),
                                                withWholeSeconds(readRecord(noon - 1h, "line one\n\"two\""))};
    store.save(records, keepEverything());
    const std::string written = readText(file);

    for (const DocumentLayout& layout : handEditedLayouts()) {
        SCOPED_TRACE(layout.name);
        const std::string edited = laidOut(nlohmann::json::parse(written), layout);
        // The layout may change only whitespace and form, never the parsed value.
        ASSERT_EQ(nlohmann::json::parse(edited), nlohmann::json::parse(written)) << edited;
        writeText(file, edited);

        // A fresh store reads each layout as the records saved.
        EXPECT_EQ(HistoryStore(file, currentDate).load(), records);
    }
}

// An unsupported schema version gets its own message whatever the records look like; every other
// defect gives the read message.
TEST_F(HistoryStoreTest, DocumentsThatDoNotReadFailWithTheReadOrSchemaError) {
    auto good = writtenTree(commandRecord(noon), DateForm::iso8601);
    auto badTool = good;
    badTool["toolName"] = "terminal_erase_disk";
    auto secondsDate = good;
    // A date given as a number is refused: only ISO 8601 strings read.
    secondsDate["receivedAt"] = 795355200.0;
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"schema version 2", R"({"schemaVersion": 2, "records": []})",
         "The history schema is not supported."},
        {"schema version 2 with records of another shape",
         R"({"schemaVersion": 2, "records": [{"kind": "newer"}]})", "The history schema is not supported."},
        {"schema version 2 without records", R"({"schemaVersion": 2, "entries": {}})",
         "The history schema is not supported."},
        {"schema version missing", R"({"records": []})", "Stored history could not be read."},
        {"schema version as a string", R"({"schemaVersion": "1", "records": []})",
         "Stored history could not be read."},
        {"records missing", R"({"schemaVersion": 1})", "Stored history could not be read."},
        {"not JSON", "{\"schemaVersion\": 1, \"records\": [", "Stored history could not be read."},
        {"not an object", "[]", "Stored history could not be read."},
        {"a record with an unknown tool",
         nlohmann::json{{"schemaVersion", 1}, {"records", {good, badTool}}}.dump(),
         "Stored history could not be read."},
        {"a date in another form", nlohmann::json{{"schemaVersion", 1}, {"records", {secondsDate}}}.dump(),
         "Stored history could not be read."},
    };
    std::filesystem::create_directories(supportFolder);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        writeText(file, testCase.text);
        expectStorageError(loadError(), testCase.message);
    }
}

// The store passes the cause on with its error and logs nothing: whoever handles the error logs it once.
TEST_F(HistoryStoreTest, AnUnreadableDocumentCarriesItsCauseWithoutItsText) {
    auto secret = writtenTree(commandRecord(noon), DateForm::iso8601);
    // The body carries a secret that must not reach the error's description.
    secret["commandBody"] = "export TOKEN=hunter2";
    auto badTool = secret;
    badTool["toolName"] = "terminal_hunter2";
    const std::string whole = nlohmann::json{{"schemaVersion", 1}, {"records", {secret}}}.dump();
    const std::pair<const char*, std::string> cases[] = {
        {"cut short after the secret", whole.substr(0, whole.find("hunter2") + 9)},
        {"a record that does not decode",
         nlohmann::json{{"schemaVersion", 1}, {"records", {badTool}}}.dump()},
    };
    std::filesystem::create_directories(supportFolder);
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // Collects any lines logged while this case runs.
        const testing::CapturedLog log;
        writeText(file, text);
        expectStorageError(loadError(), "Stored history could not be read.");
        std::string described;
        // Loads again to capture the description of the caught failure, including its cause.
        try {
            store.load();
        } catch (const StructuredError&) {
            described = describeCaughtFailure();
        }
        // The description gives the message, then in parentheses the step, the document's path and
        // the cause.
        EXPECT_NE(described.find("Stored history could not be read. (reading the history document " +
                                 file.string() + ": the message could not be read"),
                  std::string::npos)
            << described;
        EXPECT_EQ(described.find("hunter2"), std::string::npos) << described;
        // The store logs nothing itself.
        EXPECT_TRUE(log.lines().empty()) << log.text();
    }
}

// A file larger than any history the store writes cannot be one of its documents: however large it is, it
// is refused from its size, before any of it is read.
TEST_F(HistoryStoreTest, ADocumentLargerThanAnyTheStoreWritesIsRefusedUnread) {
    // The document declares a size one byte over largestDocumentSize.
    const UnloadableDocument tooLarge{"too large", R"({"schemaVersion": 1, "records": []})", false,
                                      UnloadableDocument::Fifo::none, HistoryStore::largestDocumentSize() + 1};
    tooLarge.placeAloneAt(file);
    // Counts bytes read before the load, so the difference shows how much of the file the refusal
    // touched.
    const std::uint64_t readBefore = bytesReadSoFar();
    std::string described;
    try {
        store.load();
        ADD_FAILURE() << "the load succeeded";
    } catch (const StructuredError& error) {
        expectStorageError(error, "Stored history could not be read.");
        described = describeCaughtFailure();
    }
    EXPECT_LT(bytesReadSoFar() - readBefore, 65536u);
    EXPECT_NE(described.find("File too large"), std::string::npos) << described;
}

// What the store writes has a largest size: no text of a record is kept longer than the longest command.
TEST_F(HistoryStoreTest, TextsLongerThanTheLongestCommandAreCutAtACharacterWhenStored) {
    PrivacyRetentionSettings settings = keepEverything();
    // The preview character limit is set to its maximum so only the byte limit can cut it.
    settings.outputPreviewMaxCharacters = PrivacyRetentionSettings::maximumOutputPreviewCharacters;
    const std::size_t longest = SendCommandInput::maximumCommandBytes;
    // Characters of seven bytes: a letter and three accents.
    std::string longCharacters;
    // Grows the preview to at least seven bytes past the limit, so it must be cut.
    while (longCharacters.size() < longest + 7)
        longCharacters += "e\xCC\x81\xCC\x81\xCC\x81";
    MCPRequestRecord record = readRecord(noon, longCharacters);
    // A body exactly as long as the longest command is at the limit and must not be cut.
    record.commandBody = std::string(longest, 'x');
    record.sessionSnapshot = SessionReference(UUID::random(), std::string(longest + 1, 't'));

    store.save({record}, settings);
    // The title of longest + 1 one-byte letters loses its last; the preview expected at longest -
    // 1 bytes means the limit falls one byte into a seven-byte sequence, which is dropped whole,
    // as 15 bytes would keep two sequences, 14 bytes.
    const MCPRequestRecord loaded = store.load().at(0);
    EXPECT_TRUE(loaded.commandBody == record.commandBody) << "the longest command is kept whole";
    EXPECT_TRUE(loaded.sessionSnapshot->title == std::string(longest, 't'));
    // Cut before the last sequence that does not fit whole.
    EXPECT_TRUE(loaded.outputPreview == longCharacters.substr(0, longest - 1))
        << loaded.outputPreview.value_or("").size() << " bytes";
    // The error is expected back unchanged.
    EXPECT_EQ(loaded.error, record.error);
}

TEST_F(HistoryStoreTest, SaveLeavesOutWhatTheSettingsDoNotAllowAndLeavesTheGivenListAlone) {
    // The preview is a decomposed é followed by eight letters: nine characters, the e and its
    // accent counting as one.
    std::vector<MCPRequestRecord> records{commandRecord(noon), readRecord(noon, "e\xCC\x81"
                                                                                "abcdefgh")};
    const auto given = records;
    struct Case {
        const char* name;
        bool storeCommandBody;
        bool storeOutputPreview;
        std::int64_t previewMaximum;
        std::optional<std::string> body;
        std::optional<std::string> preview;
    };
    // Five characters keeps the é and abcd, seven bytes; a limit of zero gives an empty preview,
    // not an absent one.
    const Case cases[] = {
        {"everything kept", true, true, 2000, "ls -la",
         "e\xCC\x81"
         "abcdefgh"},
        {"preview cut to five characters", true, true, 5, "ls -la",
         "e\xCC\x81"
         "abcd"},
        {"preview cut to nothing", true, true, 0, "ls -la", ""},
        {"no command bodies", false, true, 2000, std::nullopt,
         "e\xCC\x81"
         "abcdefgh"},
        {"no previews", true, false, 2000, "ls -la", std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto settings = keepEverything();
        settings.storeCommandBody = testCase.storeCommandBody;
        settings.storeOutputPreview = testCase.storeOutputPreview;
        settings.outputPreviewMaxCharacters = testCase.previewMaximum;

        store.save(records, settings);

        auto loaded = store.load();
        ASSERT_EQ(loaded.size(), 2u);
        EXPECT_EQ(loaded[0].commandBody, testCase.body);
        // The summary is kept or left out together with the body.
        EXPECT_EQ(loaded[0].commandSummary, testCase.body);
        EXPECT_EQ(loaded[1].outputPreview, testCase.preview);
        // The settings are applied to what is written; the caller's records stay as given.
        EXPECT_EQ(records, given);
        // With bodies off, the key is absent from the text, not written as null.
        EXPECT_EQ(readText(file).find("commandSummary") != std::string::npos, testCase.body.has_value());
    }
}

// Default settings have persistent history off.
TEST_F(HistoryStoreTest, PersistentHistoryOffDeletesTheDocumentAndCreatesNothing) {
    PrivacyRetentionSettings off;

    // With history off and no document, nothing at all is created.
    store.save({commandRecord(noon)}, off);
    EXPECT_FALSE(std::filesystem::exists(folder / "share"));

    store.save({commandRecord(noon)}, keepEverything());
    ASSERT_TRUE(std::filesystem::exists(file));
    // With history off and a document present, the save deletes it.
    store.save({commandRecord(noon)}, off);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(HistoryStoreTest, SaveGivesTheFolderMode0700AndTheFileMode0600WhateverTheyHadBefore) {
    // Folder, support folder and file start with wider modes.
    std::filesystem::create_directories(supportFolder);
    ::chmod((folder / "share").c_str(), 0755);
    ::chmod(supportFolder.c_str(), 0755);
    writeText(file, "{}");
    ::chmod(file.c_str(), 0644);

    store.save({commandRecord(noon)}, keepEverything());

    // The save narrows the support folder to 0700 and the file to 0600.
    EXPECT_EQ(modeOf(supportFolder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    // Only the document's own folder is changed.
    EXPECT_EQ(modeOf(folder / "share"), 0755u);
    // The only name left in the folder is the document: no temporary file remains.
    EXPECT_EQ(namesIn(supportFolder), std::vector<std::string>{"history.json"});
}

// Both missing folders are created; the check is on the support folder's mode and the file's.
TEST_F(HistoryStoreTest, SaveCreatesMissingFoldersPrivately) {
    store.save({commandRecord(noon)}, keepEverything());

    EXPECT_EQ(modeOf(supportFolder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(HistoryStoreTest, AFailedWriteKeepsTheEarlierDocumentAndLeavesNoTemporaryFile) {
    store.save({commandRecord(noon)}, keepEverything());
    auto earlier = readText(file);
    // A folder where the document should go makes the final replacement fail.
    HistoryStore blocked(supportFolder / "blocked.json", currentDate);
    std::filesystem::create_directories(supportFolder / "blocked.json" / "inside");

    expectStorageError(thrownError([&] { blocked.save({commandRecord(noon)}, keepEverything()); }),
                       "History could not be saved locally.");

    EXPECT_EQ(readText(file), earlier);
    // The failed save left only the folder in its way and the earlier document, no temporary file.
    EXPECT_EQ(namesIn(supportFolder), (std::vector<std::string>{"blocked.json", "history.json"}));
}

// A file where the support folder must go fails creating the folder, which surfaces as
// PlatformError rather than StructuredError.
TEST_F(HistoryStoreTest, AFolderThatCannotBeCreatedFailsWithThePlatformError) {
    std::filesystem::create_directories(folder / "share");
    writeText(supportFolder, "a file, not a folder");

    EXPECT_THROW(store.save({commandRecord(noon)}, keepEverything()), PlatformError);
}

TEST_F(HistoryStoreTest, DeleteRemovesTheDocumentAndAMissingOneIsNoFailure) {
    // The static deleteFile at a path and the member one both treat a missing document as success.
    EXPECT_NO_THROW(HistoryStore::deleteFile(file));
    EXPECT_NO_THROW(store.deleteFile());

    store.save({commandRecord(noon)}, keepEverything());
    store.deleteFile();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(store.load().empty());
}

// What a save that the end of the process interrupted leaves beside the document, and what stands
// there for other reasons.
const std::vector<std::string> interruptedSaves = {".history.json.Ab12Cd", ".history.json.zzzzzz"};
// Near misses that must survive: a set-aside document, another document's temporary file, a suffix
// one character short, and an unrelated file.
const std::vector<std::string> otherFiles = {"history.json.unreadable-20261212T201500Z",
                                             ".settings.json.Ab12Cd", ".history.json.Ab12C", "notes.txt"};

TEST_F(HistoryStoreTest, EveryDeletionAndStartUpRemoveWhatInterruptedSavesLeftAndNothingElse) {
    struct Way {
        const char* name;
        std::function<void(HistoryStore&)> run;
        bool documentStays;
    };
    PrivacyRetentionSettings off = keepEverything();
    off.persistentHistoryEnabled = false;
    // Start-up clean-up keeps the document; the three ways of deleting remove it.
    const std::vector<Way> ways = {
        {"start-up", [](HistoryStore& s) { s.removeStaleTemporaryFiles(); }, true},
        {"delete", [](HistoryStore& s) { s.deleteFile(); }, false},
        {"delete at a path", [](HistoryStore& s) { HistoryStore::deleteFile(s.filePath()); }, false},
        {"save with persistent history off", [&](HistoryStore& s) { s.save({commandRecord(noon)}, off); },
         false},
    };
    for (const Way& way : ways) {
        // Each round starts from a saved document, so the deletions have something to remove.
        store.save({commandRecord(noon)}, keepEverything());
        for (const std::string& name : interruptedSaves)
            writeText(supportFolder / name, R"({"records": [{"commandBody": "secret")");
        for (const std::string& name : otherFiles)
            writeText(supportFolder / name, "kept");

        way.run(store);
        for (const std::string& name : interruptedSaves)
            EXPECT_FALSE(std::filesystem::exists(supportFolder / name)) << way.name << ": " << name;
        for (const std::string& name : otherFiles)
            EXPECT_EQ(readText(supportFolder / name), "kept") << way.name << ": " << name;
        // Only start-up keeps the document, and it then still loads as the one record.
        EXPECT_EQ(std::filesystem::exists(file), way.documentStays) << way.name;
        if (way.documentStays) {
            EXPECT_EQ(store.load().size(), 1u) << way.name;
        }
    }
}

/// The files under `folder` that this process has open, a file deleted or replaced since with
/// " (deleted)" after its name.
std::vector<std::string> openFilesUnder(const std::filesystem::path& folder) {
    std::vector<std::string> open;
    // Each entry under /proc/self/fd is a link to what the descriptor has open.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // The trailing slash keeps out the folder itself and siblings whose names merely start the
        // same way.
        if (!error && target.starts_with(folder.string() + "/"))
            open.push_back(target);
    }
    return open;
}

TEST_F(HistoryStoreTest, TheStoreHoldsItsLastDocumentOpenAndClosesEveryEarlierOneByTheTimeItGoes) {
    // The document a save writes stays open, so that the next save's rename does not free its blocks
    // on the spot; the files replaced since are closed on the store's own thread.
    {
        // Five saves replace the document four times; only the last must stay open.
        HistoryStore saving(file, currentDate);
        for (int round = 0; round < 5; ++round)
            saving.save({commandRecord(noon + std::chrono::seconds(round))}, keepEverything());
        const auto open = openFilesUnder(supportFolder);
        EXPECT_NE(std::find(open.begin(), open.end(), file.string()), open.end())
            << "the current document is held";
    }
    // Once the store is destroyed none of the documents remains open.
    EXPECT_EQ(openFilesUnder(supportFolder), std::vector<std::string>{}) << "nothing left open";
    EXPECT_EQ(namesIn(supportFolder), std::vector<std::string>{"history.json"});

    // Deleted, by a save with persistent history off or by deleteFile.
    for (bool byDelete : {false, true}) {
        SCOPED_TRACE(byDelete ? "deleteFile" : "history off");
        {
            HistoryStore saving(file, currentDate);
            saving.save({commandRecord(noon)}, keepEverything());
            if (byDelete)
                saving.deleteFile();
            else
                saving.save({commandRecord(noon)}, PrivacyRetentionSettings());
            EXPECT_FALSE(std::filesystem::exists(file));
        }
        EXPECT_EQ(openFilesUnder(supportFolder), std::vector<std::string>{});
    }
}

TEST_F(HistoryStoreTest, DeleteRemovesWhateverStandsAtTheDocumentsPath) {
    // A folder with contents at the document's path is removed whole.
    std::filesystem::create_directories(file / "inside");
    writeText(file / "inside" / "records", "old");
    EXPECT_NO_THROW(store.deleteFile());
    EXPECT_FALSE(std::filesystem::exists(file));

    // A link goes, not what it names.
    std::filesystem::create_directories(supportFolder);
    writeText(folder / "elsewhere.json", "kept");
    // The document's path becomes a link to a file outside the support folder.
    std::filesystem::create_symlink(folder / "elsewhere.json", file);
    // Default settings have history off, so this save deletes what stands at the path: the link,
    // not its target.
    EXPECT_NO_THROW(store.save({}, PrivacyRetentionSettings()));
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(readText(folder / "elsewhere.json"), "kept");
}

TEST_F(HistoryStoreTest, ADocumentThatCannotBeRemovedFailsWithTheDeleteError) {
    // A name longer than any the file system allows cannot even be looked at, let alone removed.
    std::filesystem::create_directories(supportFolder);
    // 300 characters exceed the name limits of common file systems, so even looking at the path
    // fails.
    HistoryStore unreachable(supportFolder / std::string(300, 'h'), currentDate);

    expectStorageError(thrownError([&] { unreachable.deleteFile(); }), "History could not be deleted.");
    // With history off the save deletes, so it reports the delete error.
    expectStorageError(thrownError([&] { unreachable.save({}, PrivacyRetentionSettings()); }),
                       "History could not be deleted.");
}

TEST_F(HistoryStoreTest, ADocumentThatFailedToLoadIsMovedAsideOnceBeforeTheNextSave) {
    auto good = writtenTree(commandRecord(noon), DateForm::iso8601);
    auto badTool = good;
    badTool["toolName"] = "terminal_erase_disk";
    // Indented with two spaces, so half its text cuts off inside the records.
    const std::string whole = nlohmann::json{{"schemaVersion", 1}, {"records", {good, good}}}.dump(2);
    const std::vector<UnloadableDocument> documents = withFifos({
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"a newer schema", R"({"schemaVersion": 2, "records": [{"kind": "newer"}]})"},
        {"a record with an unknown tool",
         nlohmann::json{{"schemaVersion", 1}, {"records", {good, badTool}}}.dump()},
        {"unreadable", "{\"schemaVersion\": 1, \"records\": []}", true},
        {"larger than any history the store writes", "{\"schemaVersion\": 1, \"records\": []}", false,
         UnloadableDocument::Fifo::none, HistoryStore::largestDocumentSize() + 1},
    });
    for (const auto& document : documents) {
        SCOPED_TRACE(document.name);
        // Returns the path where the document was placed.
        const std::filesystem::path placed = document.placeAloneAt(file);
        expectEndsWithoutAWriter(placed, [&] { EXPECT_THROW(store.load(), StructuredError); });

        const MCPRequestRecord newer = commandRecord(noon + 1h);
        // The first save after a failed load sets the old document aside before writing.
        store.save({newer}, keepEverything());

        // Exactly one set-aside copy exists, holding the document as it was.
        const auto aside = setAsideNames(supportFolder, "history.json");
        ASSERT_EQ(aside.size(), 1u);
        document.expectUnchangedAt(supportFolder / aside[0]);
        EXPECT_EQ(HistoryStore(file, currentDate).load(),
                  std::vector<MCPRequestRecord>{withWholeSeconds(newer)});

        // Once: the next save writes over the new document as usual.
        store.save({newer, commandRecord(noon)}, keepEverything());
        EXPECT_EQ(setAsideNames(supportFolder, "history.json"), aside);
        EXPECT_EQ(HistoryStore(file, currentDate).load().size(), 2u);
    }
}

TEST_F(HistoryStoreTest, NothingIsMovedAsideWithoutAFailedLoad) {
    std::filesystem::create_directories(supportFolder);
    // The broken document was never loaded, so the save simply replaces it.
    writeText(file, "not a history document");
    store.save({commandRecord(noon)}, keepEverything());
    EXPECT_EQ(namesIn(supportFolder), std::vector<std::string>{"history.json"});

    // A load that succeeds after one that failed clears it too.
    writeText(file, "broken");
    // A failed load marks the document to be set aside by the next save.
    EXPECT_THROW(store.load(), StructuredError);
    store.save({commandRecord(noon)}, keepEverything());
    ASSERT_EQ(setAsideNames(supportFolder, "history.json").size(), 1u);
    // A load that succeeds clears the mark, so the empty save after it sets nothing aside.
    EXPECT_EQ(store.load().size(), 1u);
    store.save({}, keepEverything());
    EXPECT_EQ(setAsideNames(supportFolder, "history.json").size(), 1u);
}

TEST_F(HistoryStoreTest, ADocumentMovedAsideIsNamedAfterTheDateOfTheStoresClock) {
    FakeClock clock(at(1797106500)); // 2026-12-12T20:15:00Z
    // A store on a fake clock, so set-aside names can be predicted and clock readings counted.
    HistoryStore dated(file, clock.clock());
    std::filesystem::create_directories(supportFolder);
    const auto failAndSave = [&](const std::string& broken) {
        writeText(file, broken);
        EXPECT_THROW(dated.load(), StructuredError);
        dated.save({commandRecord(noon)}, keepEverything());
    };

    failAndSave("first");
    EXPECT_EQ(namesIn(supportFolder),
              (std::vector<std::string>{"history.json", "history.json.unreadable-20261212T201500Z"}));

    // Within the same second the name is taken: the next free one; a later second names its own.
    clock.advance(999ms);
    failAndSave("second");
    // One more millisecond reaches the next second, which has its own name.
    clock.advance(1ms);
    failAndSave("third");
    EXPECT_EQ(namesIn(supportFolder),
              (std::vector<std::string>{"history.json", "history.json.unreadable-20261212T201500Z",
                                        "history.json.unreadable-20261212T201500Z-2",
                                        "history.json.unreadable-20261212T201501Z"}));
    EXPECT_EQ(readText(supportFolder / "history.json.unreadable-20261212T201500Z"), "first");
    EXPECT_EQ(readText(supportFolder / "history.json.unreadable-20261212T201500Z-2"), "second");
    EXPECT_EQ(readText(supportFolder / "history.json.unreadable-20261212T201501Z"), "third");
    // Three readings for three documents set aside: loads and ordinary saves never read the clock.
    EXPECT_EQ(clock.readings(), 3) << "read once for each document moved aside, and for nothing else";
}

TEST(HistoryStoreDefaults, LivesInTheApplicationSupportFolder) {
    // With no path given the store uses history.json in the application support folder of the
    // current environment.
    EXPECT_EQ(HistoryStore(std::nullopt, currentDate).filePath(),
              applicationSupportFolder(currentEnvironment()) / "history.json");
}

} // namespace
} // namespace corvane::testing
