/*
 * Checks how `PrivacyRetentionSettings` and the tool input types are read from JSON, written back,
 * normalized and validated. Reading fills missing or null keys with defaults and never clamps or
 * rejects values. `normalize`/`normalized` later clamps the numeric limits and clears the storage
 * switches when persistent history is off. Tool inputs likewise decode permissively, and only
 * `validate()` throws `ToolValidationError` with fixed messages.
 */
#include "bridge_models/json_coding.hpp"
#include "bridge_models/model_samples.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/record_fields.hpp"
#include "bridge_models/session_creation_kind.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_key.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_validation_error.hpp"
#include "bridge_models/uuid.hpp"
#include "support/json_value.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace corvane {
namespace {

using namespace test;

TEST(PrivacyRetentionSettingsTest, EmptyObjectReadsAsTheDefaults) {
    // An empty object and an object whose every key is null must both read as the defaults, so
    // null counts as missing.
    EXPECT_EQ(decodeJSON<PrivacyRetentionSettings>(nlohmann::json::object()), PrivacyRetentionSettings());
    // Built from the written defaults so it has exactly the full key set, with every value
    // replaced by null.
    nlohmann::json allNull = writtenTree(PrivacyRetentionSettings());
    for (auto& item : allNull.items()) {
        item.value() = nullptr;
    }
    EXPECT_EQ(decodeJSON<PrivacyRetentionSettings>(allNull), PrivacyRetentionSettings());
}

TEST(PrivacyRetentionSettingsTest, DefaultsAreWrittenInFull) {
    // The complete default tree: all twelve keys are written, none is omitted.
    const nlohmann::json expected{{"persistentHistoryEnabled", false},
                                  {"storeCommandBody", false},
                                  {"storeOutputPreview", false},
                                  {"maskSensitivePatterns", true},
                                  {"deleteOnAppExit", true},
                                  {"allowBusySessionInput", false},
                                  {"retentionDays", 7},
                                  {"maximumRecordCount", 1000},
                                  {"outputPreviewMaxCharacters", 2000},
                                  {"sessionPolicy", "safe"},
                                  {"menuBarEnabled", true},
                                  {"launchAtLoginEnabled", false}};
    EXPECT_EQ(writtenTree(PrivacyRetentionSettings()), expected);
    // The defaults already lie inside every bound, so normalizing leaves them unchanged.
    EXPECT_EQ(PrivacyRetentionSettings().normalized(), PrivacyRetentionSettings());
}

TEST(PrivacyRetentionSettingsTest, EachMissingKeyTakesItsDefault) {
    // Every value here differs from its default, so removing any single key must change the
    // decoded result.
    const nlohmann::json changed{{"persistentHistoryEnabled", true},
                                 {"storeCommandBody", true},
                                 {"storeOutputPreview", true},
                                 {"maskSensitivePatterns", false},
                                 {"deleteOnAppExit", false},
                                 {"allowBusySessionInput", true},
                                 {"retentionDays", 30},
                                 {"maximumRecordCount", 50},
                                 {"outputPreviewMaxCharacters", 0},
                                 {"sessionPolicy", "selective"},
                                 {"menuBarEnabled", false},
                                 {"launchAtLoginEnabled", true}};
    const auto full = decodeJSON<PrivacyRetentionSettings>(changed);
    const auto defaults = writtenTree(PrivacyRetentionSettings());
    for (const auto& item : changed.items()) {
        SCOPED_TRACE(item.key());
        nlohmann::json missingOne = changed;
        // Drops one key at a time; the other eleven keep their changed values.
        missingOne.erase(item.key());
        const auto read = decodeJSON<PrivacyRetentionSettings>(missingOne);
        EXPECT_NE(read, full);
        nlohmann::json expected = changed;
        // The expected tree differs from `changed` only in the dropped key, which falls back to
        // its written default.
        expected[item.key()] = defaults[item.key()];
        EXPECT_EQ(writtenTree(read), expected);
    }
}

TEST(PrivacyRetentionSettingsTest, ReadingDoesNotNormalize) {
    // 0 is below the retention minimum of 1, yet reading keeps it and writing it back gives 0 too;
    // only `normalized()` raises it to 1.
    const auto read = decodeJSON<PrivacyRetentionSettings>(nlohmann::json{{"retentionDays", 0}});
    EXPECT_EQ(read.retentionDays, 0);
    EXPECT_EQ(writtenTree(read)["retentionDays"], 0);
    EXPECT_EQ(read.normalized().retentionDays, 1);

    const auto storing = decodeJSON<PrivacyRetentionSettings>(nlohmann::json{{"storeCommandBody", true}});
    EXPECT_TRUE(storing.storeCommandBody);
    // With persistent history off, normalizing clears `storeCommandBody`; once persistent history
    // is on, both storage switches survive.
    EXPECT_FALSE(storing.normalized().storeCommandBody);
    auto persistent = storing;
    persistent.persistentHistoryEnabled = true;
    persistent.storeOutputPreview = true;
    EXPECT_TRUE(persistent.normalized().storeCommandBody);
    EXPECT_TRUE(persistent.normalized().storeOutputPreview);
}

// A pointer to member lets one loop run the same clamp check over all three numeric limits.
struct ClampCase {
    std::int64_t PrivacyRetentionSettings::*field;
    std::int64_t given;
    std::int64_t expected;
};

TEST(PrivacyRetentionSettingsTest, NormalizeClampsToTheBounds) {
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // Bounds traced below: retentionDays 1 to 365, maximumRecordCount 1 to 10000,
    // outputPreviewMaxCharacters 0 to 10000. Each is also tried at both int64 extremes.
    const ClampCase cases[] = {
        {&PrivacyRetentionSettings::retentionDays, -3, 1},
        {&PrivacyRetentionSettings::retentionDays, 365, 365},
        {&PrivacyRetentionSettings::retentionDays, 366, 365},
        {&PrivacyRetentionSettings::retentionDays, min, 1},
        {&PrivacyRetentionSettings::retentionDays, max, 365},
        {&PrivacyRetentionSettings::maximumRecordCount, 0, 1},
        {&PrivacyRetentionSettings::maximumRecordCount, 10001, 10000},
        {&PrivacyRetentionSettings::maximumRecordCount, min, 1},
        {&PrivacyRetentionSettings::maximumRecordCount, max, 10000},
        {&PrivacyRetentionSettings::outputPreviewMaxCharacters, -1, 0},
        {&PrivacyRetentionSettings::outputPreviewMaxCharacters, 0, 0},
        {&PrivacyRetentionSettings::outputPreviewMaxCharacters, 10001, 10000},
        {&PrivacyRetentionSettings::outputPreviewMaxCharacters, min, 0},
        {&PrivacyRetentionSettings::outputPreviewMaxCharacters, max, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        PrivacyRetentionSettings settings;
        // Only the chosen field is changed, so equality with `expected` also shows no other field
        // was touched.
        settings.*c.field = c.given;
        PrivacyRetentionSettings expected;
        expected.*c.field = c.expected;
        settings.normalize();
        EXPECT_EQ(settings, expected);
        // A second `normalize()` must give the same result, so normalizing is idempotent.
        settings.normalize();
        EXPECT_EQ(settings, expected);
    }
}

TEST(PrivacyRetentionSettingsTest, NormalizeLeavesTheSwitchesAlone) {
    PrivacyRetentionSettings settings;
    settings.maskSensitivePatterns = false;
    settings.deleteOnAppExit = false;
    settings.allowBusySessionInput = true;
    settings.sessionPolicy = SessionPolicy::selective;
    settings.menuBarEnabled = false;
    settings.launchAtLoginEnabled = true;
    // The switches that have no bounds, and the policy, are left as set by `normalized()`.
    EXPECT_EQ(settings.normalized(), settings);
}

TEST(ToolInputReading, AppliesDefaultsAndNeverValidates) {
    const std::string id = "44444444-4444-4444-8444-444444444444";
    // Both list flags default to true. The second constructor argument is `includeBusy`, and a
    // null value reads as the default.
    EXPECT_EQ(decodeJSON<ListSessionsInput>(nlohmann::json::object()), ListSessionsInput(true, true));
    EXPECT_EQ(decodeJSON<ListSessionsInput>(nlohmann::json{{"includeBusy", false}}),
              ListSessionsInput(true, false));
    EXPECT_EQ(decodeJSON<ListSessionsInput>(nlohmann::json{{"includeReadOnly", nullptr}}),
              ListSessionsInput(true, true));

    const auto create = decodeJSON<CreateSessionInput>(nlohmann::json::object());
    // A missing kind reads as window with no target session, which also passes validation.
    EXPECT_EQ(create, CreateSessionInput(SessionCreationKind::window, std::nullopt));
    EXPECT_NO_THROW(create.validate());
    EXPECT_EQ(decodeJSON<CreateSessionInput>(nlohmann::json{{"kind", "tab"}}).kind, SessionCreationKind::tab);

    const auto key = decodeJSON<SendKeyInput>(nlohmann::json{{"sessionId", id}, {"key", "return"}});
    EXPECT_EQ(key.key, TerminalKey::returnKey);
    // `repeatCount` defaults to 1 when absent. An explicit 0 is read as 0 even though validation
    // rejects it.
    EXPECT_EQ(key.repeatCount, 1);
    EXPECT_EQ(decodeJSON<SendKeyInput>(nlohmann::json{{"sessionId", id}, {"key", "tab"}, {"repeatCount", 0}})
                  .repeatCount,
              0);

    const auto read = decodeJSON<ReadOutputInput>(nlohmann::json{{"sessionId", id}});
    EXPECT_EQ(read.source, OutputSource::visible);
    // A read with only a session id defaults to the visible source and 12000 characters, which
    // validates.
    EXPECT_EQ(read.maxCharacters, 12000);
    EXPECT_NO_THROW(read.validate());
    EXPECT_EQ(decodeJSON<ReadOutputInput>(nlohmann::json{{"sessionId", id}, {"source", "history"}}).source,
              OutputSource::history);

    // An empty command decodes without error; only `validate()` rejects it.
    EXPECT_EQ(decodeJSON<SendCommandInput>(nlohmann::json{{"sessionId", id}, {"command", ""}}).command, "");
}

TEST(ToolInputReading, EmptyInputAcceptsAnyValueAndWritesAnEmptyObject) {
    // Null, an array, an object, a string, a number and a bool must all decode without throwing.
    for (const auto& json : {nlohmann::json(nullptr), nlohmann::json::array({1}), nlohmann::json{{"a", 1}},
                             nlohmann::json("text"), nlohmann::json(3), nlohmann::json(false)}) {
        EXPECT_NO_THROW((void)decodeJSON<EmptyInput>(json)) << json.dump();
    }
    EXPECT_EQ(encodeJSONText(EmptyInput{}), "{}");
}

TEST(ToolInputWriting, WritesEveryFieldButAnAbsentSessionId) {
    // Both list flags are written even when they hold their default values.
    EXPECT_EQ(writtenTree(ListSessionsInput(true, true)),
              (nlohmann::json{{"includeReadOnly", true}, {"includeBusy", true}}));
    // An absent `inSessionId` is omitted, while `kind` is always written.
    EXPECT_EQ(writtenTree(CreateSessionInput(SessionCreationKind::window, std::nullopt)),
              (nlohmann::json{{"kind", "window"}}));
}

/// An input, its validation, and the message it must fail with (none when it passes).
struct ValidationCase {
    const char* name;
    // Builds the input and validates it inside the call, so any throw happens under the test's try
    // block.
    std::function<void()> validate;
    const char* expectedMessage;
};

TEST(ToolInputValidation, FailsWithExactlyTheFixedMessages) {
    const UUID id = UUID::random();
    // Each factory returns a closure that captures its arguments by value, so every case owns its
    // input.
    const auto command = [id](std::string text) { return [=] { SendCommandInput(id, text).validate(); }; };
    const auto key = [id](std::int64_t count) {
        return [=] { SendKeyInput(id, TerminalKey::home, count).validate(); };
    };
    const auto read = [id](std::int64_t maximum) {
        return [=] { ReadOutputInput(id, OutputSource::visible, maximum).validate(); };
    };
    const auto create = [](SessionCreationKind kind, std::optional<UUID> in) {
        return [=] { CreateSessionInput(kind, in).validate(); };
    };
    // 21846 three-byte characters make 65538 bytes, over the limit in fewer than 65537 characters,
    // which shows the limit counts bytes.
    std::string threeByteCharacters;
    for (int i = 0; i < 21846; ++i) {
        threeByteCharacters += "\xE2\x82\xAC"; // €
    }
    const char* tooLong = "Command exceeds 65536 UTF-8 bytes.";
    const char* tabs = "Terminal.app's scripting dictionary cannot create tabs; create a window instead.";
    const ValidationCase cases[] = {
        {"emptyCommand", command(""), "Command must not be empty."},
        {"singleSpace", command(" "), nullptr},
        {"onlyNewlines", command("\n\n"), nullptr},
        {"65536Bytes", command(std::string(65536, 'a')), nullptr},
        {"65537Bytes", command(std::string(65537, 'a')), tooLong},
        {"65538BytesInFewerCharacters", command(threeByteCharacters), tooLong},
        {"repeat0", key(0), "repeatCount must be between 1 and 50."},
        {"repeatMinus1", key(-1), "repeatCount must be between 1 and 50."},
        {"repeat51", key(51), "repeatCount must be between 1 and 50."},
        {"repeat1", key(1), nullptr},
        {"repeat50", key(50), nullptr},
        {"max0", read(0), "maxCharacters must be between 1 and 50000."},
        {"max50001", read(50001), "maxCharacters must be between 1 and 50000."},
        {"max1", read(1), nullptr},
        {"max50000", read(50000), nullptr},
        {"tab", create(SessionCreationKind::tab, std::nullopt), tabs},
        {"tabInSession", create(SessionCreationKind::tab, id), tabs},
        {"windowInSession", create(SessionCreationKind::window, id),
         "inSessionId is not valid for window creation."},
        {"window", create(SessionCreationKind::window, std::nullopt), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expectedMessage == nullptr) {
            EXPECT_NO_THROW(c.validate());
            continue;
        }
        try {
            c.validate();
            // Reached only when validation did not throw for a case that expects a message.
            ADD_FAILURE() << "validation passed";
        } catch (const ToolValidationError& error) {
            EXPECT_EQ(error.message(), c.expectedMessage);
            // The error must also compare equal to one built from the same message alone.
            EXPECT_EQ(error, ToolValidationError(c.expectedMessage));
        }
    }
}

TEST(ToolInputValidation, SessionIdAloneWithoutKindFailsAsWindowCreation) {
    // With `kind` absent, decoding defaults to window, so the lone `inSessionId` trips the
    // window-creation rule at validation.
    const auto input =
        decodeJSON<CreateSessionInput>(nlohmann::json{{"inSessionId", UUID::random().uuidString()}});
    EXPECT_THROW(input.validate(), ToolValidationError);
}

} // namespace
} // namespace corvane
