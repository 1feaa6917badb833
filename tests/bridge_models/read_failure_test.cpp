/*
 * Checks that the model readers refuse malformed documents with JSONDecodingError, and with an
 * exact message naming the record and the key. Most inputs are trees written from the shared
 * samples with one key removed or replaced, so each case fails for one reason. A parameterized
 * suite covers the kinds of failure, and a loop checks the message texts. A leniency test shows
 * what is still read: nulls on optional keys, unknown keys and whole doubles for integers. A last
 * test covers UUID text.
 */
#include "bridge_models/bridge_status.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/model_samples.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_key.hpp"
#include "bridge_models/terminal_output.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/tool_payloads.hpp"
#include "bridge_models/tool_result.hpp"
#include "bridge_models/tool_result_json.hpp"
#include "bridge_models/uuid.hpp"
#include "support/json_value.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace test;

/// One malformed document and the reader that must refuse it.
struct ReadFailureCase {
    // Used as the test name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // A deferred read that must throw when called.
    std::function<void()> read;
};

// Takes the tree by value and moves it into the closure, so each case owns its input until the
// test runs; the read happens only when the closure is called.
template <class T>
std::function<void()> reading(nlohmann::json json, DateForm form = DateForm::secondsSinceReferenceDate) {
    return [json = std::move(json), form] { (void)decodeJSON<T>(json, form); };
}

nlohmann::json with(nlohmann::json json, const char* key, nlohmann::json value) {
    // Works on a copy, so the shared sample tree stays intact for the other cases; assigning to a
    // missing key adds it.
    json[key] = std::move(value);
    return json;
}

nlohmann::json without(nlohmann::json json, const char* key) {
    // Erasing by key does nothing when the key is absent.
    json.erase(key);
    return json;
}

// The fixture only carries the parameter; each case's closure holds all its data.
class ReadFailure : public ::testing::TestWithParam<ReadFailureCase> {};

// Only this error type counts; an exception of any other type, such as one from the JSON library,
// fails the case.
TEST_P(ReadFailure, FailsWithOurDecodingError) {
    EXPECT_THROW(GetParam().read(), JSONDecodingError);
}

// Written once from the samples; the cases below copy these trees and never change them.
const nlohmann::json session = writtenTree(sampleSession());
const nlohmann::json status = writtenTree(sampleStatus());
const nlohmann::json record = writtenTree(sampleRecord());
const nlohmann::json client = writtenTree(sampleClient());
const nlohmann::json error = writtenTree(sampleError());
const nlohmann::json snapshot = writtenTree(sampleSnapshot());
// A well-formed UUID, so cases that use it fail only on the member they change.
const std::string someId = "44444444-4444-4444-8444-444444444444";

// Notable cases: a date string in the seconds form and a number in the ISO form both fail, so a
// date's JSON type must match the form. An optional key present with the wrong type fails rather
// than reading as absent. 1e20 is refused for an int64 count, and "1 2" fails on the trailing
// value. The lambda after the values names each test instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Models, ReadFailure,
    ::testing::Values(
        // A missing required key.
        ReadFailureCase{"snapshotWithoutSelected",
                        reading<TerminalTabSnapshot>(without(snapshot, "selected"))},
        ReadFailureCase{"statusWithoutClients", reading<BridgeStatus>(without(status, "connectedClients"))},
        ReadFailureCase{"recordWithoutReceivedAt", reading<MCPRequestRecord>(without(record, "receivedAt"))},
        ReadFailureCase{"outputWithoutCount",
                        reading<TerminalOutput>(nlohmann::json{{"text", ""}, {"source", "visible"}})},
        ReadFailureCase{"resultWithoutWarnings",
                        reading<ToolResult<JSONValue>>(nlohmann::json{{"requestId", someId}, {"ok", true}})},
        ReadFailureCase{"keyPayloadWithoutDeliveryStatus",
                        reading<KeyPayload>(without(
                            writtenTree(KeyPayload(UUID(), TerminalKey::tab, 1, Date())), "deliveryStatus"))},
        ReadFailureCase{
            "capturePayloadWithoutMimeType",
            reading<CapturePayload>(without(writtenTree(CapturePayload(UUID(), "/p", Date())), "mimeType"))},
        ReadFailureCase{"commandInputWithoutCommand",
                        reading<SendCommandInput>(nlohmann::json{{"sessionId", someId}})},
        ReadFailureCase{"keyInputWithoutKey", reading<SendKeyInput>(nlohmann::json{{"sessionId", someId}})},
        ReadFailureCase{"errorWithoutRetryable", reading<StructuredError>(without(error, "retryable"))},
        // Null where a value is required.
        ReadFailureCase{"statusWindowCountNull", reading<BridgeStatus>(with(status, "windowCount", nullptr))},
        ReadFailureCase{"sessionIdNull", reading<SessionTargetInput>(nlohmann::json{{"sessionId", nullptr}})},
        ReadFailureCase{"errorMessageNull", reading<StructuredError>(with(error, "message", nullptr))},
        // A value of the wrong JSON type.
        ReadFailureCase{"notAnObject", reading<TerminalSession>(nlohmann::json::array())},
        ReadFailureCase{"busyAsNumber", reading<TerminalSession>(with(session, "busy", 1))},
        ReadFailureCase{"titleAsNumber", reading<TerminalTabSnapshot>(with(snapshot, "title", 5))},
        ReadFailureCase{"retryableAsString", reading<StructuredError>(with(error, "retryable", "true"))},
        ReadFailureCase{"optionalOfWrongType",
                        reading<MCPRequestRecord>(with(record, "outputTruncated", "no"))},
        ReadFailureCase{"includeBusyAsString",
                        reading<ListSessionsInput>(nlohmann::json{{"includeBusy", "true"}})},
        ReadFailureCase{"includeBusyAsArray",
                        reading<ListSessionsInput>(nlohmann::json{{"includeBusy", {true}}})},
        ReadFailureCase{"windowIdAsString", reading<TerminalTabSnapshot>(with(snapshot, "windowId", "7"))},
        ReadFailureCase{"enumAsNumber", reading<ToolName>(5)},
        ReadFailureCase{"enumAsNull", reading<TerminalKey>(nullptr)},
        ReadFailureCase{"sessionNotARecord", reading<StructuredError>(with(error, "session", "abc"))},
        ReadFailureCase{"dateStringInSecondsForm",
                        reading<FocusPayload>(nlohmann::json{{"sessionId", someId},
                                                             {"focusedAt", "2026-01-01T00:00:00Z"}})},
        ReadFailureCase{"dateNumberInISOForm",
                        reading<FocusPayload>(nlohmann::json{{"sessionId", someId}, {"focusedAt", 12.5}},
                                              DateForm::iso8601)},
        ReadFailureCase{"malformedISODate",
                        reading<FocusPayload>(nlohmann::json{{"sessionId", someId},
                                                             {"focusedAt", "2026-13-01T00:00:00Z"}},
                                              DateForm::iso8601)},
        // An enumeration string outside its vocabulary.
        ReadFailureCase{"permissionInOtherCase",
                        reading<TerminalSession>(with(session, "permission", "readonly"))},
        ReadFailureCase{"validityWithBlank", reading<TerminalSession>(with(session, "validity", "valid "))},
        ReadFailureCase{"unknownStatus", reading<MCPRequestRecord>(with(record, "status", "done"))},
        ReadFailureCase{"codeByCaseName", reading<StructuredError>(with(error, "code", "mcpPaused"))},
        ReadFailureCase{"kindCapitalised", reading<CreateSessionInput>(nlohmann::json{{"kind", "Window"}})},
        ReadFailureCase{"keyCapitalised",
                        reading<SendKeyInput>(nlohmann::json{{"sessionId", someId}, {"key", "PageUp"}})},
        ReadFailureCase{"unknownSource",
                        reading<ReadOutputInput>(nlohmann::json{{"sessionId", someId}, {"source", "all"}})},
        ReadFailureCase{"unknownPolicy",
                        reading<PrivacyRetentionSettings>(nlohmann::json{{"sessionPolicy", "open"}})},
        // A malformed UUID.
        ReadFailureCase{"uuidTooShort", reading<SessionTargetInput>(nlohmann::json{{"sessionId", "4444"}})},
        ReadFailureCase{"uuidWithoutHyphens", reading<SessionTargetInput>(nlohmann::json{
                                                  {"sessionId", "44444444444444448444444444444444"}})},
        ReadFailureCase{"uuidWithBraces", reading<SessionTargetInput>(nlohmann::json{
                                              {"sessionId", "{44444444-4444-4444-8444-444444444444}"}})},
        ReadFailureCase{"uuidNotHex", reading<SessionTargetInput>(nlohmann::json{
                                          {"sessionId", "4444444G-4444-4444-8444-444444444444"}})},
        ReadFailureCase{"inSessionIdMalformed",
                        reading<CreateSessionInput>(nlohmann::json{{"inSessionId", "x"}})},
        // An integer outside its width, or not whole.
        ReadFailureCase{"processIdBeyond32Bits",
                        reading<ClientIdentity>(with(client, "processId", 2147483648LL))},
        ReadFailureCase{"negativeUserId", reading<ClientIdentity>(with(client, "effectiveUserId", -1))},
        ReadFailureCase{"userIdBeyond32Bits",
                        reading<ClientIdentity>(with(client, "effectiveUserId", 4294967296LL))},
        ReadFailureCase{"countWithFraction", reading<BridgeStatus>(with(status, "windowCount", 2.5))},
        ReadFailureCase{"countBeyond64Bits",
                        reading<BridgeStatus>(with(status, "sessionCount", 9223372036854775808ULL))},
        ReadFailureCase{"countAsLargeDouble", reading<BridgeStatus>(with(status, "sessionCount", 1e20))},
        ReadFailureCase{"repeatCountFraction",
                        reading<SendKeyInput>(nlohmann::json{
                            {"sessionId", someId}, {"key", "tab"}, {"repeatCount", 1.5}})},
        ReadFailureCase{"settingsIntegerAsString",
                        reading<PrivacyRetentionSettings>(nlohmann::json{{"retentionDays", "7"}})},
        ReadFailureCase{"settingsBooleanAsNumber",
                        reading<PrivacyRetentionSettings>(nlohmann::json{{"persistentHistoryEnabled", 1}})},
        // Nested failures and malformed text.
        ReadFailureCase{"nestedClientMalformed",
                        reading<BridgeStatus>(with(status, "connectedClients", nlohmann::json::array({1})))},
        ReadFailureCase{"malformedText", [] { (void)decodeJSONText<EmptyInput>("{\"a\":"); }},
        ReadFailureCase{"trailingText", [] { (void)decodeJSONText<JSONValue>("1 2"); }},
        ReadFailureCase{"emptyText", [] { (void)decodeJSONText<JSONValue>(""); }}),
    [](const ::testing::TestParamInfo<ReadFailureCase>& info) { return std::string(info.param.name); });

// Reads a listing whose one session has a malformed sessionId, so the error arises inside the
// array.
TEST(ReadFailureMessage, NamesTheOffendingMember) {
    try {
        (void)decodeJSON<SessionsPayload>(
            nlohmann::json{{"sessions", nlohmann::json::array({with(session, "sessionId", "nope")})}});
        // Reached only when no exception is thrown.
        FAIL() << "the read should fail";
    } catch (const JSONDecodingError& error) {
        // The message must name both the outer key and the key inside the listed session.
        EXPECT_NE(std::string(error.what()).find("sessions"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("sessionId"), std::string::npos) << error.what();
    }
}

/// One malformed document and the exact message reading it must fail with.
struct MessageCase {
    // Label shown by SCOPED_TRACE.
    const char* name;
    // A deferred read that must throw.
    std::function<void()> read;
    // The expected what() text, compared in full.
    const char* message;
};

TEST(ReadFailureMessage, NamesTheRecordAndTheKeyExactly) {
    // Trees of payloads with default ids and dates, so only the removed or changed key makes them
    // invalid.
    const auto key = writtenTree(KeyPayload(UUID(), TerminalKey::tab, 1, Date()));
    const auto output = writtenTree(OutputPayload(UUID(), OutputSource::visible, "x", false));
    const auto capture = writtenTree(CapturePayload(UUID(), "/p", Date()));
    // Message form: the record's type name, a dot and the key, then the reason. Nested reads chain
    // their prefixes, and array elements add an index, as in "BridgeStatus.connectedClients: [0]:
    // ClientIdentity: ...". A null on a required key reads as missing (capturePathNull), and
    // ToolResult is named without its payload type. 2147483648 is one past the largest int32,
    // 9223372036854775808 is one past the largest int64, and 1e300 shows as 1e+300.
    const MessageCase cases[] = {
        {"referenceWithoutId", reading<SessionReference>(nlohmann::json::object()),
         "SessionReference.sessionId: missing required key"},
        {"summaryNameNumber", reading<ClientIdentitySummary>(nlohmann::json{{"name", 5}}),
         "ClientIdentitySummary.name: expected a string, found a number"},
        {"processIdBeyond32Bits", reading<ClientIdentity>(with(client, "processId", 2147483648LL)),
         "ClientIdentity.processId: number 2147483648 does not fit a 32-bit signed integer"},
        {"negativeUserId", reading<ClientIdentity>(with(client, "effectiveUserId", -1)),
         "ClientIdentity.effectiveUserId: number -1 does not fit a 32-bit unsigned integer"},
        {"snapshotNotAnObject", reading<TerminalTabSnapshot>(nlohmann::json::array()),
         "TerminalTabSnapshot: expected an object, found an array"},
        {"permissionInOtherCase", reading<TerminalSession>(with(session, "permission", "readonly")),
         "TerminalSession.permission: \"readonly\" is not a SessionPermission value"},
        {"lastRequestAtAsString", reading<TerminalSession>(with(session, "lastRequestAt", "x")),
         "TerminalSession.lastRequestAt: expected a date as a number of seconds, found a string"},
        {"errorSessionAsString", reading<StructuredError>(with(error, "session", "abc")),
         "StructuredError.session: SessionReference: expected an object, found a string"},
        {"statusClientNumber",
         reading<BridgeStatus>(with(status, "connectedClients", nlohmann::json::array({1}))),
         "BridgeStatus.connectedClients: [0]: ClientIdentity: expected an object, found a number"},
        {"countBeyond64Bits", reading<BridgeStatus>(with(status, "sessionCount", 9223372036854775808ULL)),
         "BridgeStatus.sessionCount: number 9223372036854775808 does not fit a 64-bit signed integer"},
        {"recordWithoutReceivedAt", reading<MCPRequestRecord>(without(record, "receivedAt")),
         "MCPRequestRecord.receivedAt: missing required key"},
        {"recordTruncatedAsString", reading<MCPRequestRecord>(with(record, "outputTruncated", "no")),
         "MCPRequestRecord.outputTruncated: expected a boolean, found a string"},
        {"outputWithoutCount", reading<TerminalOutput>(nlohmann::json{{"text", ""}, {"source", "visible"}}),
         "TerminalOutput.originalCharacterCount: missing required key"},
        {"capturePathNull", reading<TerminalScreenCapture>(nlohmann::json{{"imagePath", nullptr}}),
         "TerminalScreenCapture.imagePath: missing required key"},
        {"settingsDaysAsString", reading<PrivacyRetentionSettings>(nlohmann::json{{"retentionDays", "7"}}),
         "PrivacyRetentionSettings.retentionDays: expected a whole number, found a string"},
        {"targetIdTooShort", reading<SessionTargetInput>(nlohmann::json{{"sessionId", "4444"}}),
         "SessionTargetInput.sessionId: \"4444\" is not a UUID"},
        {"includeBusyAsString", reading<ListSessionsInput>(nlohmann::json{{"includeBusy", "true"}}),
         "ListSessionsInput.includeBusy: expected a boolean, found a string"},
        {"kindCapitalised", reading<CreateSessionInput>(nlohmann::json{{"kind", "Window"}}),
         "CreateSessionInput.kind: \"Window\" is not a SessionCreationKind value"},
        {"commandMissing", reading<SendCommandInput>(nlohmann::json{{"sessionId", someId}}),
         "SendCommandInput.command: missing required key"},
        {"repeatCountFraction",
         reading<SendKeyInput>(nlohmann::json{{"sessionId", someId}, {"key", "tab"}, {"repeatCount", 1.5}}),
         "SendKeyInput.repeatCount: expected a whole number, found 1.5"},
        {"unknownSource", reading<ReadOutputInput>(nlohmann::json{{"sessionId", someId}, {"source", "all"}}),
         "ReadOutputInput.source: \"all\" is not a OutputSource value"},
        {"statusPayloadEmpty", reading<StatusPayload>(nlohmann::json::object()),
         "StatusPayload.status: missing required key"},
        {"sessionsNotAnArray", reading<SessionsPayload>(nlohmann::json{{"sessions", 1}}),
         "SessionsPayload.sessions: expected an array, found a number"},
        {"sessionPayloadEmptySession",
         reading<SessionPayload>(nlohmann::json{{"session", nlohmann::json::object()}}),
         "SessionPayload.session: TerminalSession.sessionId: missing required key"},
        {"deliveredAtAsString",
         reading<CommandPayload>(nlohmann::json{
             {"sessionId", someId}, {"deliveryStatus", "x"}, {"deliveredAt", "2026-01-01T00:00:00Z"}}),
         "CommandPayload.deliveredAt: expected a date as a number of seconds, found a string"},
        {"keyPayloadWithoutDeliveryStatus", reading<KeyPayload>(without(key, "deliveryStatus")),
         "KeyPayload.deliveryStatus: missing required key"},
        {"truncatedAsNumber", reading<OutputPayload>(with(output, "truncated", 0)),
         "OutputPayload.truncated: expected a boolean, found a number"},
        {"captureWithoutMimeType", reading<CapturePayload>(without(capture, "mimeType")),
         "CapturePayload.mimeType: missing required key"},
        {"malformedISODate",
         reading<FocusPayload>(nlohmann::json{{"sessionId", someId}, {"focusedAt", "2026-13-01T00:00:00Z"}},
                               DateForm::iso8601),
         "FocusPayload.focusedAt: \"2026-13-01T00:00:00Z\" is not an ISO 8601 date"},
        {"dateOutOfRange", reading<FocusPayload>(nlohmann::json{{"sessionId", someId}, {"focusedAt", 1e300}}),
         "FocusPayload.focusedAt: date 1e+300 is out of range"},
        {"resultWithoutWarnings",
         reading<ToolResult<FocusPayload>>(nlohmann::json{{"requestId", someId}, {"ok", true}}),
         "ToolResult.warnings: missing required key"},
        {"resultDataIncomplete",
         reading<ToolResult<FocusPayload>>(nlohmann::json{{"requestId", someId},
                                                          {"ok", true},
                                                          {"data", {{"sessionId", someId}}},
                                                          {"warnings", nlohmann::json::array()}}),
         "ToolResult.data: FocusPayload.focusedAt: missing required key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // ADD_FAILURE, unlike FAIL, does not return from the test, so the loop goes on to the
            // remaining cases after a read that does not throw.
            c.read();
            ADD_FAILURE() << "the read should fail";
        } catch (const JSONDecodingError& decodingError) {
            // EXPECT_STREQ compares the whole C string, so extra or missing words fail.
            EXPECT_STREQ(decodingError.what(), c.message);
        }
    }
}

TEST(ReadLeniency, OptionalNullsAndUnknownKeysReadAsAbsent) {
    // A null on the optional error and an unknown key holding an array are both accepted; the null
    // reads as no error.
    auto json = with(record, "error", nullptr);
    json["somethingElse"] = {1, 2};
    const auto read = decodeJSON<MCPRequestRecord>(json);
    EXPECT_FALSE(read.error.has_value());

    // A null on an optional nested record or optional text reads as absent, just as a missing key
    // would.
    EXPECT_FALSE(decodeJSON<StructuredError>(with(error, "session", nullptr)).session.has_value());
    EXPECT_FALSE(
        decodeJSON<ClientIdentitySummary>(nlohmann::json{{"name", "n"}, {"version", nullptr}}).version);

    // With data null, data reads as absent rather than failing.
    const auto result = decodeJSON<ToolResult<CommandPayload>>(nlohmann::json{
        {"requestId", someId}, {"ok", false}, {"data", nullptr}, {"warnings", nlohmann::json::array()}});
    EXPECT_FALSE(result.data.has_value());

    // "closed" and "cancelled" are accepted values of their enumerations, unlike the misspellings
    // refused above.
    auto odd = with(session, "validity", "closed");
    EXPECT_EQ(decodeJSON<TerminalSession>(odd).validity, SessionValidity::closed);
    EXPECT_EQ(decodeJSON<MCPRequestRecord>(with(record, "status", "cancelled")).status,
              RequestStatus::cancelled);

    // Negative and zero counts are accepted as they are.
    auto counts = with(status, "windowCount", -1);
    counts["sessionCount"] = 0;
    const auto readStatus = decodeJSON<BridgeStatus>(counts);
    EXPECT_EQ(readStatus.windowCount, -1);
    EXPECT_EQ(readStatus.sessionCount, 0);
    // A whole double such as 3.0 is read as the integer 3, while 2.5 is refused above.
    EXPECT_EQ(decodeJSON<BridgeStatus>(with(status, "windowCount", 3.0)).windowCount, 3);
}

TEST(UUIDText, ReadsEitherCaseAndWritesUpperCase) {
    // Lower-case hex is accepted and written back upper case; the parsed values compare equal
    // either way.
    const auto lower = UUID::parse("abcdef01-2345-4678-89ab-cdef01234567");
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(lower->uuidString(), "ABCDEF01-2345-4678-89AB-CDEF01234567");
    EXPECT_EQ(lower, UUID::parse("ABCDEF01-2345-4678-89AB-CDEF01234567"));
    // A leading space, a 35-character text and a hyphen one place off are all refused.
    EXPECT_FALSE(UUID::parse(" ABCDEF01-2345-4678-89AB-CDEF01234567").has_value());
    EXPECT_FALSE(UUID::parse("ABCDEF01-2345-4678-89AB-CDEF0123456").has_value());
    EXPECT_FALSE(UUID::parse("ABCDEF012-345-4678-89AB-CDEF01234567").has_value());

    const UUID first = UUID::random();
    const UUID second = UUID::random();
    EXPECT_NE(first, second);
    EXPECT_EQ(UUID::parse(first.uuidString()), first);
    // Index 14 is the first character of the third group (8 + 1 + 4 + 1), the version digit, which
    // is 4 for random UUIDs.
    EXPECT_EQ(first.uuidString()[14], '4');
    // Equal UUIDs hash equally, so a UUID parsed from its text finds the same entry in unordered
    // containers.
    EXPECT_EQ(std::hash<UUID>{}(first), std::hash<UUID>{}(*UUID::parse(first.uuidString())));
}

} // namespace
} // namespace corvane
