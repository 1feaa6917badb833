/*
 * Checks that every record kind, fully populated, is written as an exact compact JSON text in both
 * date forms, and that reading that text gives an equal record back. formCase wraps each concrete
 * record in closures, so one array can hold records of different types and the parameterized
 * JSONForm test can treat them all alike. The texts of nested records (reference, client, session,
 * error) are built once and spliced into the texts of the records that contain them. In every
 * expected text the keys appear in ascending byte order.
 */
#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/model_samples.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/session_creation_kind.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_key.hpp"
#include "bridge_models/terminal_output.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_payloads.hpp"
#include "bridge_models/tool_result.hpp"
#include "bridge_models/tool_result_json.hpp"
#include "bridge_models/uuid.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>

// The exact JSON text of every record kind, fully populated, in both date forms: writing must give
// these texts byte for byte, and reading them must give the record back. A record nested in another
// is spelled once and reused.

namespace corvane {
namespace {

using namespace test;

// The std::function members hide the record's type, so cases of different types share the one
// element type that ValuesIn needs.
struct FormCase {
    std::string name;
    /// Writes the record as compact text in the given date form.
    std::function<std::string(DateForm)> write;
    /// Reads text in the given date form and tells whether it gave the record back.
    std::function<bool(const std::string&, DateForm)> readsBack;
    // Expected text in the secondsSinceReferenceDate form; isoText is the same record in the
    // iso8601 form.
    std::string secondsText;
    std::string isoText;
};

// Both lambdas capture the record by copy, so each case owns its record. readsBack compares with
// T's operator==, which T must therefore provide.
template <class T>
FormCase formCase(std::string name, T value, std::string secondsText, std::string isoText) {
    return FormCase{
        std::move(name), [value](DateForm form) { return encodeJSONText(value, form); },
        [value](const std::string& text, DateForm form) { return decodeJSONText<T>(text, form) == value; },
        std::move(secondsText), std::move(isoText)};
}

/// A record without dates: both forms write the same text.
template <class T> FormCase formCase(std::string name, T value, const std::string& text) {
    // The one text is passed as both expectations, so both date forms must produce it.
    return formCase(std::move(name), std::move(value), text, text);
}

// One UUID and its quoted JSON text, reused by every input and payload case below.
const UUID someId = uuid("44444444-4444-4444-8444-444444444444");
const std::string someIdText = R"("44444444-4444-4444-8444-444444444444")";

TerminalSession fullSession() {
    // The date is 700000200 seconds plus 42 microseconds, which the seconds form writes as
    // lastRequestAt 700000200.000042.
    return sampleSession(dateAt(700000200, 42));
}

MCPRequestRecord fullRecord() {
    MCPRequestRecord record = sampleRecord();
    // The snapshot is the reference of sampleSession, so the record text can splice in
    // referenceText.
    record.sessionSnapshot = sampleSession().reference();
    return record;
}

// Every field appears in the expected text. outputPreviewMaxCharacters = 0 shows that a zero is
// written, not left out.
PrivacyRetentionSettings changedSettings() {
    PrivacyRetentionSettings settings;
    settings.persistentHistoryEnabled = true;
    settings.storeCommandBody = true;
    settings.storeOutputPreview = true;
    settings.maskSensitivePatterns = false;
    settings.deleteOnAppExit = false;
    settings.allowBusySessionInput = true;
    settings.retentionDays = 30;
    settings.maximumRecordCount = 50;
    settings.outputPreviewMaxCharacters = 0;
    settings.sessionPolicy = SessionPolicy::selective;
    settings.menuBarEnabled = false;
    settings.launchAtLoginEnabled = true;
    return settings;
}

const std::string referenceText = R"({"sessionId":"1E2D3C4B-5A69-4788-9A0B-1C2D3E4F5061",)"
                                  R"("title":"zsh — 80×24","tty":"/dev/ttys004"})";

// The fractions .000001 and .999999 test microsecond precision at both ends. The values 4294967295
// and -42 test that the unsigned 32-bit maximum and a negative number survive the round trip.
const std::string clientSecondsText =
    R"({"connectedAt":700000000.000001,"connectionId":"A1B2C3D4-E5F6-4708-8192-A3B4C5D6E7F8",)"
    R"("effectiveUserId":4294967295,"lastSeenAt":700000500.999999,"name":"claude",)"
    R"("processId":-42,"version":"1.2.3"})";
// These are the same instants as the seconds text. The ISO form writes six fractional digits here
// because the last microsecond digit is nonzero.
const std::string clientISOText =
    R"({"connectedAt":"2023-03-08T20:26:40.000001Z",)"
    R"("connectionId":"A1B2C3D4-E5F6-4708-8192-A3B4C5D6E7F8","effectiveUserId":4294967295,)"
    R"("lastSeenAt":"2023-03-08T20:35:00.999999Z","name":"claude","processId":-42,)"
    R"("version":"1.2.3"})";

// Seconds are written in their shortest decimal form, for example 700000100.654321.
const std::string sessionSecondsText =
    R"({"bridgeCreated":true,"busy":true,"firstSeenAt":700000000.123456,)"
    R"("lastRequestAt":700000200.000042,"lastSeenAt":700000100.654321,"permission":"readOnly",)"
    R"("registryGeneration":"0F1E2D3C-4B5A-4978-8A9B-0C1D2E3F4051","selected":false,)"
    R"("sessionId":"1E2D3C4B-5A69-4788-9A0B-1C2D3E4F5061","tabIndex":2,"title":"zsh — 80×24",)"
    R"("tty":"/dev/ttys004","validity":"valid","windowId":4711,"windowIndex":1})";
const std::string sessionISOText =
    R"({"bridgeCreated":true,"busy":true,"firstSeenAt":"2023-03-08T20:26:40.123456Z",)"
    R"("lastRequestAt":"2023-03-08T20:30:00.000042Z",)"
    R"("lastSeenAt":"2023-03-08T20:28:20.654321Z","permission":"readOnly",)"
    R"("registryGeneration":"0F1E2D3C-4B5A-4978-8A9B-0C1D2E3F4051","selected":false,)"
    R"("sessionId":"1E2D3C4B-5A69-4788-9A0B-1C2D3E4F5061","tabIndex":2,"title":"zsh — 80×24",)"
    R"("tty":"/dev/ttys004","validity":"valid","windowId":4711,"windowIndex":1})";

// This is the error with no session member, as sampleError(false) gives it. Records and warnings
// use this form, while errorText below adds the session reference as the last key.
const std::string errorWithoutSessionText =
    R"({"code":"SESSION_BUSY","message":"The Terminal session is busy.",)"
    R"("operation":"terminal_send_command",)"
    R"("recoverySuggestion":"Wait for the current process to finish and retry.","retryable":true})";
const std::string errorText = R"({"code":"SESSION_BUSY","message":"The Terminal session is busy.",)"
                              R"("operation":"terminal_send_command",)"
                              R"("recoverySuggestion":"Wait for the current process to finish and retry.",)"
                              R"("retryable":true,"session":)" +
                              referenceText + "}";

// Only the client text and updatedAt differ between the two forms, so both forms share every other
// member. lastError nests the full errorText.
std::string statusText(const std::string& clientText, const std::string& updatedAt) {
    return R"({"automationPermission":"granted","connectedClients":[)" + clientText +
           R"(],"controllableSessionCount":2,"lastError":)" + errorText +
           R"(,"lastRequestId":"11111111-2222-4333-8444-555555555555","mcpState":"paused",)"
           R"("sessionCount":5,"terminalState":"available","updatedAt":)" +
           updatedAt + R"(,"windowCount":3})";
}
// The seconds form drops trailing zeros (700000900.5), while the ISO form below keeps at least
// three fractional digits (.500). In the record text, .00075 shows that digits past three are kept
// only as far as they are nonzero.
const std::string statusSecondsText = statusText(clientSecondsText, "700000900.5");
const std::string statusISOText = statusText(clientISOText, R"("2023-03-08T20:41:40.500Z")");

// Only the two dates vary with the form. outputPreview holds e with a combining acute and a
// precomposed é, both written as raw bytes. The error has no session member, and sessionSnapshot
// nests referenceText.
std::string recordText(const std::string& completedAt, const std::string& receivedAt) {
    return R"({"client":{"name":"MCP stdio client","version":"0.9"},"commandBody":"ls -la",)"
           R"("commandSummary":"ls -la","completedAt":)" +
           completedAt + R"(,"durationMilliseconds":1000,"error":)" + errorWithoutSessionText +
           R"(,"outputCharacterCount":12,"outputPreview":")"
           "e\xCC\x81t\xC3\xA9"
           R"(","outputTruncated":false,"receivedAt":)" +
           receivedAt + R"(,"requestId":"22222222-3333-4444-8555-666666666666","sessionSnapshot":)" +
           referenceText + R"(,"status":"failed","toolName":"terminal_read_output"})";
}

/// `{"key":value}`
std::string wrapped(const char* key, const std::string& value) {
    // Builds a one-member object, which is the shape of the payloads that wrap a single record.
    return std::string(R"({")") + key + R"(":)" + value + "}";
}

// focusedAt is written before sessionId because keys are sorted, not because of the order of the
// constructor arguments.
std::string focusText(const std::string& focusedAt) {
    return R"({"focusedAt":)" + focusedAt + R"(,"sessionId":)" + someIdText + "}";
}

// The cases come in four groups: records, tool inputs, payloads and tool results. Sorted keys mean
// constructor arguments need not match key order: ListSessionsInput(false, true) writes
// includeBusy true and includeReadOnly false. dateAt(12, 500000) writes 12.5, dateAt(13) writes
// the integer 13, and dateAt(-14, 1) writes -13.999999. OutputPayload counts "e\xCC\x81!" as 2
// returned characters. A failed result still writes an empty warnings array.
const FormCase formCases[] = {
    formCase("SessionReference", sampleSession().reference(), referenceText),
    formCase("ClientIdentitySummary", ClientIdentitySummary("MCP stdio client", "0.9"),
             R"({"name":"MCP stdio client","version":"0.9"})"),
    formCase("ClientIdentity", sampleClient(), clientSecondsText, clientISOText),
    formCase("TerminalTabSnapshot", sampleSnapshot(),
             R"({"busy":true,"selected":false,"tabIndex":2,"title":"zsh — 80×24",)"
             R"("tty":"/dev/ttys004","windowId":4711,"windowIndex":1})"),
    formCase("TerminalSession", fullSession(), sessionSecondsText, sessionISOText),
    formCase("StructuredError", sampleError(), errorText),
    formCase("BridgeStatus", sampleStatus(), statusSecondsText, statusISOText),
    formCase("MCPRequestRecord", fullRecord(), recordText("700001001.00075", "700001000.00025"),
             recordText(R"("2023-03-08T20:43:21.00075Z")", R"("2023-03-08T20:43:20.00025Z")")),
    formCase("TerminalOutput", TerminalOutput("a\r\n\"b\"", OutputSource::history, 9),
             R"({"originalCharacterCount":9,"source":"history","text":"a\r\n\"b\""})"),
    formCase("TerminalScreenCapture", TerminalScreenCapture("/tmp/c.png"), R"({"imagePath":"/tmp/c.png"})"),
    formCase("PrivacyRetentionSettings", changedSettings(),
             R"({"allowBusySessionInput":true,"deleteOnAppExit":false,"launchAtLoginEnabled":true,)"
             R"("maskSensitivePatterns":false,"maximumRecordCount":50,"menuBarEnabled":false,)"
             R"("outputPreviewMaxCharacters":0,"persistentHistoryEnabled":true,"retentionDays":30,)"
             R"("sessionPolicy":"selective","storeCommandBody":true,"storeOutputPreview":true})"),

    formCase("SessionTargetInput", SessionTargetInput(someId), wrapped("sessionId", someIdText)),
    formCase("ListSessionsInput", ListSessionsInput(false, true),
             R"({"includeBusy":true,"includeReadOnly":false})"),
    formCase("CreateSessionInput", CreateSessionInput(SessionCreationKind::tab, someId),
             R"({"inSessionId":)" + someIdText + R"(,"kind":"tab"})"),
    formCase("SendCommandInput", SendCommandInput(someId, "echo hi"),
             R"({"command":"echo hi","sessionId":)" + someIdText + "}"),
    formCase("SendKeyInput", SendKeyInput(someId, TerminalKey::returnKey, 3),
             R"({"key":"return","repeatCount":3,"sessionId":)" + someIdText + "}"),
    formCase("ReadOutputInput", ReadOutputInput(someId, OutputSource::history, 500),
             R"({"maxCharacters":500,"sessionId":)" + someIdText + R"(,"source":"history"})"),

    formCase("StatusPayload", StatusPayload(sampleStatus()), wrapped("status", statusSecondsText),
             wrapped("status", statusISOText)),
    formCase("SessionsPayload", SessionsPayload({fullSession()}),
             wrapped("sessions", "[" + sessionSecondsText + "]"),
             wrapped("sessions", "[" + sessionISOText + "]")),
    formCase("SessionPayload", SessionPayload(fullSession()), wrapped("session", sessionSecondsText),
             wrapped("session", sessionISOText)),
    formCase("CommandPayload", CommandPayload(someId, dateAt(12, 500000)),
             R"({"deliveredAt":12.5,"deliveryStatus":"delivered_to_terminal","sessionId":)" + someIdText +
                 "}",
             R"({"deliveredAt":"2001-01-01T00:00:12.500Z","deliveryStatus":"delivered_to_terminal",)"
             R"("sessionId":)" +
                 someIdText + "}"),
    formCase("KeyPayload", KeyPayload(someId, TerminalKey::pageUp, 2, dateAt(13)),
             R"({"deliveredAt":13,"deliveryStatus":"delivered_to_terminal","key":"pageUp",)"
             R"("repeatCount":2,"sessionId":)" +
                 someIdText + "}",
             R"({"deliveredAt":"2001-01-01T00:00:13.000Z","deliveryStatus":"delivered_to_terminal",)"
             R"("key":"pageUp","repeatCount":2,"sessionId":)" +
                 someIdText + "}"),
    formCase("OutputPayload", OutputPayload(someId, OutputSource::visible, "e\xCC\x81!", true),
             R"({"returnedCharacters":2,"sessionId":)" + someIdText +
                 R"(,"source":"visible","text":")"
                 "e\xCC\x81!"
                 R"(","truncated":true})"),
    formCase("CapturePayload", CapturePayload(someId, "/tmp/c.png", dateAt(-14, 1)),
             R"({"capturedAt":-13.999999,"imagePath":"/tmp/c.png","mimeType":"image/png","sessionId":)" +
                 someIdText + "}",
             R"({"capturedAt":"2000-12-31T23:59:46.000001Z","imagePath":"/tmp/c.png",)"
             R"("mimeType":"image/png","sessionId":)" +
                 someIdText + "}"),
    formCase("FocusPayload", FocusPayload(someId, dateAt(15)), focusText("15"),
             focusText(R"("2001-01-01T00:00:15.000Z")")),

    formCase(
        "SuccessfulToolResult",
        ToolResult<FocusPayload>::success(someId, FocusPayload(someId, dateAt(15)), {sampleError(false)}),
        R"({"data":)" + focusText("15") + R"(,"ok":true,"requestId":)" + someIdText + R"(,"warnings":[)" +
            errorWithoutSessionText + "]}",
        R"({"data":)" + focusText(R"("2001-01-01T00:00:15.000Z")") + R"(,"ok":true,"requestId":)" +
            someIdText + R"(,"warnings":[)" + errorWithoutSessionText + "]}"),
    formCase("FailedToolResult", ToolResult<FocusPayload>::failure(someId, sampleError(false)),
             R"({"error":)" + errorWithoutSessionText + R"(,"ok":false,"requestId":)" + someIdText +
                 R"(,"warnings":[]})"),
};

// Parameterized fixture: each instance runs the single test below on one FormCase.
class JSONForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(JSONForm, WritesTheExactTextAndReadsItBack) {
    const FormCase& c = GetParam();
    // Comparison is byte for byte, so key order, number spelling, escaping and the absence of
    // whitespace all count.
    EXPECT_EQ(c.write(DateForm::secondsSinceReferenceDate), c.secondsText);
    EXPECT_EQ(c.write(DateForm::iso8601), c.isoText);
    // Reading goes through decodeJSONText and passes only when the decoded record equals the
    // original.
    EXPECT_TRUE(c.readsBack(c.secondsText, DateForm::secondsSinceReferenceDate));
    EXPECT_TRUE(c.readsBack(c.isoText, DateForm::iso8601));
}

// The case name becomes the test name, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Records, JSONForm, ::testing::ValuesIn(formCases),
                         [](const ::testing::TestParamInfo<FormCase>& info) { return info.param.name; });

} // namespace
} // namespace corvane
