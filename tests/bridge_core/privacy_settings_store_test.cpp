/*
 * Tests how the privacy settings store loads, normalizes, saves and guards a JSON settings
 * document in a private folder. A store starts from initial settings that are neither normalized
 * nor confirmed. A successful load or save adopts normalized settings and confirms them, while a
 * failed load or save leaves the settings in force. A document that failed to load is moved aside
 * once, under a name stamped from the store's clock, before the next save replaces it, and
 * start-up removes what interrupted saves left. Shared helpers place unreadable, oversized or
 * re-laid-out documents in a temporary folder.
 */
#include "bridge_core/core_test_support.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/store_test_support.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "platform/platform_error.hpp"
#include "platform/user_folders.hpp"
#include "support/fake_clock.hpp"

namespace corvane::testing {
namespace {

class PrivacySettingsStoreTest : public ::testing::Test {
protected:
    // The support folder exists before each test, so saves and loads meet a real folder. Tests
    // that need a missing or blocked folder build their own paths.
    PrivacySettingsStoreTest() { std::filesystem::create_directories(supportFolder); }

    void writeDocument(const std::string& text) { writeText(file, text); }

    /// Settings that the store writes at the document's largest.
    static PrivacyRetentionSettings widest() {
        PrivacyRetentionSettings settings;
        settings.persistentHistoryEnabled = true;
        settings.retentionDays = PrivacyRetentionSettings::maximumRetentionDays;
        settings.maximumRecordCount = PrivacyRetentionSettings::maximumRecordCountBound;
        settings.outputPreviewMaxCharacters = PrivacyRetentionSettings::maximumOutputPreviewCharacters;
        settings.sessionPolicy = SessionPolicy::selective;
        // These switches are on by default, as the saved document below shows, so writing them off
        // proves that false values round-trip.
        settings.maskSensitivePatterns = settings.deleteOnAppExit = settings.menuBarEnabled = false;
        return settings;
    }

    // Starting settings that normalization would change: zero retention days, and a command-body
    // switch without persistent history. Comparing against this value tells a store that kept its
    // initial settings from one that adopted or normalized anything.
    static PrivacyRetentionSettings outOfBounds() {
        PrivacyRetentionSettings settings;
        settings.retentionDays = 0;
        settings.storeCommandBody = true;
        return settings;
    }

    TemporaryFolder folder;
    std::filesystem::path supportFolder = folder / "Corvane";
    std::filesystem::path file = supportFolder / "settings.json";
    // Each fixture store starts from outOfBounds and dates any set-aside document from
    // currentDate.
    PrivacySettingsStore store{file, currentDate, outOfBounds()};
};

TEST_F(PrivacySettingsStoreTest, LoadWithoutADocumentKeepsTheInitialSettingsUnnormalizedAndUnconfirmed) {
    // Without a document, load returns the initial settings exactly as given, confirms nothing and
    // creates nothing in the folder.
    EXPECT_EQ(store.load(), outOfBounds());
    EXPECT_EQ(store.current(), outOfBounds());
    EXPECT_FALSE(store.settingsConfirmed());
    EXPECT_FALSE(store.confirmedSettings());
    EXPECT_TRUE(namesIn(supportFolder).empty());

    // A file where the folder should be: there is no document either.
    writeText(folder / "plain", "a file, not a folder");
    // A path whose parent is a regular file counts as no document, not as a failure.
    PrivacySettingsStore throughAFile(folder / "plain" / "settings.json", currentDate, outOfBounds());
    EXPECT_EQ(throughAFile.load(), outOfBounds());
    EXPECT_FALSE(throughAFile.settingsConfirmed());
}

TEST_F(PrivacySettingsStoreTest, LoadAdoptsTheDocumentsSettingsNormalized) {
    struct Case {
        const char* name;
        std::string text;
        PrivacyRetentionSettings expected;
    };
    // Expected for the out-of-bounds case: 400 retention days are lowered to 365, and a record
    // count of 0 is raised to 1.
    PrivacyRetentionSettings clamped;
    clamped.retentionDays = 365;
    clamped.maximumRecordCount = 1;
    PrivacyRetentionSettings switchesOff;
    switchesOff.storeOutputPreview = false;
    PrivacyRetentionSettings kept;
    kept.persistentHistoryEnabled = true;
    kept.storeCommandBody = true;
    kept.sessionPolicy = SessionPolicy::selective;
    // Members missing from "settings" take their defaults, so an empty object loads as the default
    // settings. A store switch asked for without persistent history is turned off.
    const Case cases[] = {
        {"empty settings object", R"({"schemaVersion": 1, "settings": {}})", PrivacyRetentionSettings()},
        {"out of bounds",
         R"({"schemaVersion": 1, "settings": {"retentionDays": 400, "maximumRecordCount": 0}})", clamped},
        {"store switch without persistence",
         R"({"schemaVersion": 1, "settings": {"storeOutputPreview": true}})", switchesOff},
        {"unknown members ignored",
         R"({"schemaVersion": 1, "extra": true, "settings": {"persistentHistoryEnabled": true,
            "storeCommandBody": true, "sessionPolicy": "selective", "colour": "blue"}})",
         kept},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh store per case, so confirmation from an earlier case cannot carry over.
        PrivacySettingsStore fresh(file, currentDate, outOfBounds());
        writeDocument(testCase.text);

        EXPECT_EQ(fresh.load(), testCase.expected);
        EXPECT_EQ(fresh.current(), testCase.expected);
        EXPECT_TRUE(fresh.settingsConfirmed());
        EXPECT_EQ(fresh.confirmedSettings(), testCase.expected);
    }
}

TEST_F(PrivacySettingsStoreTest, ASchemaOtherThanOneFailsAndChangesNothing) {
    const char* documents[] = {
        R"({"schemaVersion": 2, "settings": {"persistentHistoryEnabled": true}})",
        // The version is read first: what a newer schema holds does not matter.
        R"({"schemaVersion": 2, "settings": {"sessionPolicy": "newer"}})",
        R"({"schemaVersion": 2, "preferences": []})",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        writeDocument(document);
        // A second schema is refused as a storage error whatever its settings hold, and the store
        // keeps its initial settings unconfirmed.
        expectStorageError(thrownError([&] { store.load(); }), "The settings schema is not supported.");
        EXPECT_EQ(store.current(), outOfBounds());
        EXPECT_FALSE(store.settingsConfirmed());
    }
}

TEST_F(PrivacySettingsStoreTest, ADocumentThatFailedToLoadIsMovedAsideOnceBeforeTheNextSave) {
    const std::string whole = R"({"schemaVersion": 1, "settings": {"persistentHistoryEnabled": true}})";
    // Each document fails in its own way: cut short, a newer schema, an enum value outside its
    // vocabulary, unreadable, or one byte over maximumDocumentSize.
    const std::vector<UnloadableDocument> documents = withFifos({
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"a newer schema", R"({"schemaVersion": 2, "settings": {"sessionPolicy": "newer"}})"},
        {"a value outside its vocabulary", R"({"schemaVersion": 1, "settings": {"sessionPolicy": "open"}})"},
        {"unreadable", whole, true},
        {"larger than a settings document may be",
         whole + std::string(PrivacySettingsStore::maximumDocumentSize + 1 - whole.size(), ' ')},
    });
    for (const auto& document : documents) {
        SCOPED_TRACE(document.name);
        const std::filesystem::path placed = document.placeAloneAt(file);
        // The load must fail, and it must end without anything writing to the placed path.
        expectEndsWithoutAWriter(placed, [&] { EXPECT_ANY_THROW(store.load()); });

        PrivacyRetentionSettings chosen;
        chosen.retentionDays = 3;
        // This save moves the failed document aside, then writes the chosen settings.
        store.save(chosen);

        const auto aside = setAsideNames(supportFolder, "settings.json");
        // Exactly one set-aside copy exists, its contents are the failed document unchanged, and
        // another store reads back the chosen settings.
        ASSERT_EQ(aside.size(), 1u);
        document.expectUnchangedAt(supportFolder / aside[0]);
        EXPECT_EQ(PrivacySettingsStore(file, currentDate).load(), chosen);

        store.save(PrivacyRetentionSettings());
        // A second save adds no further copy: the failed document is moved aside only once.
        EXPECT_EQ(setAsideNames(supportFolder, "settings.json"), aside);
    }
}

TEST_F(PrivacySettingsStoreTest, ADocumentMovedAsideIsNamedAfterTheDateOfTheStoresClock) {
    FakeClock clock(at(1797106500) + std::chrono::milliseconds(999)); // 2026-12-12T20:15:00.999Z
    PrivacySettingsStore dated(file, clock.clock());
    writeDocument("{ not json");
    EXPECT_ANY_THROW(dated.load());
    dated.save(PrivacyRetentionSettings());
    // The 999 milliseconds do not reach the name, which keeps whole seconds and ends in Z. Only
    // the new document and the set-aside one remain.
    EXPECT_EQ(namesIn(supportFolder),
              (std::vector<std::string>{"settings.json", "settings.json.unreadable-20261212T201500Z"}));
    EXPECT_EQ(readText(supportFolder / "settings.json.unreadable-20261212T201500Z"), "{ not json");
}

TEST_F(PrivacySettingsStoreTest, ADocumentThatDoesNotDecodeFailsWithTheDecodersErrorAndChangesNothing) {
    // Each fails the decoder: not JSON, a missing settings or schemaVersion member, a version
    // given as a string, a non-numeric retentionDays, or a sessionPolicy outside its vocabulary.
    const char* documents[] = {
        "not json at all",
        R"({"settings": {}})",
        R"({"schemaVersion": 1})",
        R"({"schemaVersion": "1", "settings": {}})",
        R"({"schemaVersion": 1, "settings": {"retentionDays": "seven"}})",
        R"({"schemaVersion": 1, "settings": {"sessionPolicy": "open"}})",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        writeDocument(document);
        // The decoder's JSONDecodingError escapes as it is, and the initial settings stay
        // unconfirmed.
        EXPECT_THROW(store.load(), JSONDecodingError);
        EXPECT_EQ(store.current(), outOfBounds());
        EXPECT_FALSE(store.settingsConfirmed());
    }
}

TEST_F(PrivacySettingsStoreTest, AnUnreadableDocumentFailsWithThePlatformError) {
    for (const auto& document : withFifos({{"a folder", "{}", true}})) {
        SCOPED_TRACE(document.name);
        const std::filesystem::path placed = document.placeAloneAt(file);
        // A folder at the document's path fails the read itself, so the PlatformError escapes, not
        // a decoding error.
        expectEndsWithoutAWriter(placed, [&] { EXPECT_THROW(store.load(), PlatformError); });
        EXPECT_EQ(store.current(), outOfBounds());
        EXPECT_FALSE(store.settingsConfirmed());
    }
}

// The settings at their widest are far below the bound, and a file larger than the bound cannot be a
// settings document: it is refused from its size, before any of it is read, however large it is.
TEST_F(PrivacySettingsStoreTest, WhatTheStoreWritesLoadsAndALargerFileIsRefusedUnread) {
    store.save(widest());
    // The widest settings the store writes stay under a sixty-fourth of the bound and read back
    // unchanged.
    EXPECT_LT(std::filesystem::file_size(file), PrivacySettingsStore::maximumDocumentSize / 64);
    EXPECT_EQ(PrivacySettingsStore(file, currentDate).load(), widest());

    const std::string document = R"({"schemaVersion": 1, "settings": {"retentionDays": 3}})";
    const std::uint64_t largest = PrivacySettingsStore::maximumDocumentSize;
    // A bound of at least 65536 makes the byte check below meaningful. Every refused size exceeds
    // 65536, so reading fewer bytes shows the file was refused before being read whole.
    EXPECT_GE(largest, 65536u);
    // Padding with spaces to exactly the bound still loads, so the bound is inclusive.
    writeDocument(document + std::string(largest - document.size(), ' '));
    EXPECT_EQ(PrivacySettingsStore(file, currentDate).load().retentionDays, 3);

    // One byte over the bound, and 1 << 32, a size past any 32-bit unsigned count.
    const std::uint64_t tooLarge[] = {largest + 1, std::uint64_t(1) << 32};
    for (const std::uint64_t size : tooLarge) {
        SCOPED_TRACE(size);
        UnloadableDocument{"too large", document, false, UnloadableDocument::Fifo::none, size}.placeAloneAt(file);
        PrivacySettingsStore fresh(file, currentDate, outOfBounds());
        const std::uint64_t readBefore = bytesReadSoFar();
        try {
            fresh.load();
            ADD_FAILURE() << "the load succeeded";
        } catch (const PlatformError& error) {
            // The refusal is POSIX EFBIG, and the store keeps its initial settings unconfirmed.
            EXPECT_EQ(error.domain, "POSIX");
            EXPECT_EQ(error.code, EFBIG);
        }
        EXPECT_LT(bytesReadSoFar() - readBefore, 65536u);
        EXPECT_EQ(fresh.current(), outOfBounds());
        EXPECT_FALSE(fresh.settingsConfirmed());
    }
}

// A person may edit the document by hand: laid out otherwise, it is still read as the settings the
// application wrote, also when that makes it larger than anything the application writes.
TEST_F(PrivacySettingsStoreTest, AHandEditedDocumentReadsAsTheOneTheStoreWrote) {
    store.save(widest());
    const std::string written = readText(file);

    for (const DocumentLayout& layout : handEditedLayouts()) {
        SCOPED_TRACE(layout.name);
        // Each layout rewrites the saved document as different text with the same JSON value,
        // which the assertion checks before the store reads it.
        const std::string edited = laidOut(nlohmann::json::parse(written), layout);
        ASSERT_EQ(nlohmann::json::parse(edited), nlohmann::json::parse(written)) << edited;
        writeDocument(edited);

        PrivacySettingsStore restarted(file, currentDate, outOfBounds());
        EXPECT_EQ(restarted.load(), widest());
        EXPECT_TRUE(restarted.settingsConfirmed());
    }
}

TEST_F(PrivacySettingsStoreTest, SaveWritesAndAdoptsTheNormalizedSettings) {
    PrivacyRetentionSettings wanted;
    wanted.storeCommandBody = true;
    wanted.outputPreviewMaxCharacters = 20000;
    wanted.allowBusySessionInput = true;

    store.save(wanted);

    auto expected = wanted.normalized();
    // Normalization turns storeCommandBody off because persistent history is off and lowers the
    // preview maximum from 20000 to 10000. It leaves allowBusySessionInput on.
    EXPECT_FALSE(expected.storeCommandBody);
    EXPECT_EQ(expected.outputPreviewMaxCharacters, 10000);
    EXPECT_EQ(store.current(), expected);
    EXPECT_TRUE(store.settingsConfirmed());
    // Every key, sorted, two spaces a level, no line break at the end.
    EXPECT_EQ(readText(file), "{\n"
                              "  \"schemaVersion\": 1,\n"
                              "  \"settings\": {\n"
                              "    \"allowBusySessionInput\": true,\n"
                              "    \"deleteOnAppExit\": true,\n"
                              "    \"launchAtLoginEnabled\": false,\n"
                              "    \"maskSensitivePatterns\": true,\n"
                              "    \"maximumRecordCount\": 1000,\n"
                              "    \"menuBarEnabled\": true,\n"
                              "    \"outputPreviewMaxCharacters\": 10000,\n"
                              "    \"persistentHistoryEnabled\": false,\n"
                              "    \"retentionDays\": 7,\n"
                              "    \"sessionPolicy\": \"safe\",\n"
                              "    \"storeCommandBody\": false,\n"
                              "    \"storeOutputPreview\": false\n"
                              "  }\n"
                              "}");

    PrivacySettingsStore reader(file, currentDate);
    // A store built without initial settings reads the file back as the same normalized settings.
    EXPECT_EQ(reader.load(), expected);
}

TEST_F(PrivacySettingsStoreTest, SaveGivesTheFolderMode0700AndTheFileMode0600) {
    ::chmod(supportFolder.c_str(), 0755);
    writeDocument("{}");
    ::chmod(file.c_str(), 0644);

    store.save(PrivacyRetentionSettings());

    EXPECT_EQ(modeOf(supportFolder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    // No temporary file is left beside the document.
    EXPECT_EQ(namesIn(supportFolder), std::vector<std::string>{"settings.json"});
}

TEST_F(PrivacySettingsStoreTest, AFailedSaveLeavesTheEarlierSettingsInForce) {
    PrivacyRetentionSettings first;
    first.persistentHistoryEnabled = true;
    store.save(first);
    PrivacyRetentionSettings second;
    second.retentionDays = 30;

    // The document's place is taken by a folder: the write cannot replace it.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "inside");
    // The failed save keeps the first settings current and leaves no temporary file behind.
    EXPECT_THROW(store.save(second), PlatformError);
    EXPECT_EQ(store.current(), first);
    EXPECT_EQ(namesIn(supportFolder), std::vector<std::string>{"settings.json"});

    // The folder cannot be created: a file stands where it should be.
    PrivacySettingsStore elsewhere(folder / "plain" / "settings.json", currentDate);
    writeText(folder / "plain", "a file");
    EXPECT_THROW(elsewhere.save(second), PlatformError);
    // A store made without initial settings starts from the defaults, and a failed save confirms
    // nothing.
    EXPECT_EQ(elsewhere.current(), PrivacyRetentionSettings());
    EXPECT_FALSE(elsewhere.settingsConfirmed());
}

TEST_F(PrivacySettingsStoreTest, AFailedLoadAfterASaveKeepsTheSavedSettingsConfirmed) {
    PrivacyRetentionSettings saved;
    saved.persistentHistoryEnabled = true;
    store.save(saved);
    writeDocument("corrupt");

    EXPECT_THROW(store.load(), JSONDecodingError);
    // Settings confirmed by a save stay confirmed through a later failed load.
    EXPECT_EQ(store.confirmedSettings(), saved);
}

TEST_F(PrivacySettingsStoreTest, StartUpRemovesWhatInterruptedSavesLeftAndNothingElse) {
    PrivacyRetentionSettings saved;
    saved.retentionDays = 30;
    store.save(saved);
    // Only ".settings.json." followed by exactly six characters counts as a leftover. A set-aside
    // document, another document's temporary file and a seven-character suffix are left alone.
    const std::vector<std::string> interrupted = {".settings.json.Ab12Cd", ".settings.json.000000"};
    const std::vector<std::string> others = {"settings.json.unreadable-20261212T201500Z",
                                             ".history.json.Ab12Cd", ".settings.json.Ab12Cd1"};
    for (const std::string& name : interrupted)
        writeText(supportFolder / name, R"({"schemaVersion": 1, "sett)");
    for (const std::string& name : others)
        writeText(supportFolder / name, "kept");

    PrivacySettingsStore restarted(file, currentDate);
    restarted.removeStaleTemporaryFiles();
    for (const std::string& name : interrupted)
        EXPECT_FALSE(std::filesystem::exists(supportFolder / name)) << name;
    for (const std::string& name : others)
        EXPECT_EQ(readText(supportFolder / name), "kept") << name;
    // Cleanup leaves the saved document readable, with its 30 days intact.
    EXPECT_EQ(restarted.load().retentionDays, 30);
}

TEST(PrivacySettingsStoreDefaults, LivesInTheApplicationSupportFolderWithTheDefaultSettings) {
    // With no path, the store's file is settings.json in defaultDirectory, which is the current
    // environment's application support folder, and its settings are the defaults.
    PrivacySettingsStore store(std::nullopt, currentDate);
    EXPECT_EQ(PrivacySettingsStore::defaultDirectory(), applicationSupportFolder(currentEnvironment()));
    EXPECT_EQ(store.filePath(), PrivacySettingsStore::defaultDirectory() / "settings.json");
    EXPECT_EQ(store.current(), PrivacyRetentionSettings());
}

} // namespace
} // namespace corvane::testing
