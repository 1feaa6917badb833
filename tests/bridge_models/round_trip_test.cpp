/*
 * Checks that every bridge model survives being written to JSON text and read back, in both date
 * forms, and that the written JSON trees have the expected keys and values. The `expectRoundTrip`
 * helper does the encode/decode pass for every value below. The other tests inspect `writtenTree`
 * output directly for key sets, omitted optionals and fixed payload values. They also check how
 * `==` treats Unicode texts, sub-second dates and optional fields.
 */
#include "bridge_models/bridge_status.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/model_samples.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/session_creation_kind.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/state_enumerations.hpp"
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

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace test;

// Each value is round-tripped once per form, so a date that only survives one encoding still
// fails.
constexpr DateForm bothForms[] = {DateForm::secondsSinceReferenceDate, DateForm::iso8601};

/// Writes `value` in both date forms, through text, and reads it back.
template <class T> void expectRoundTrip(const T& value) {
    for (const DateForm form : bothForms) {
        // Labels any failure inside the loop with the form that produced it.
        SCOPED_TRACE(form == DateForm::iso8601 ? "iso8601" : "seconds");
        const std::string text = encodeJSONText(value, form);
        // Adds the written text to the failure trace, so a bad encoding can be seen directly.
        SCOPED_TRACE(text);
        // Decodes with the same form the text was written in, so this checks each form against
        // itself and not against the other.
        EXPECT_TRUE(decodeJSONText<T>(text, form) == value);
    }
}

TEST(RoundTrip, EveryEnumerationCaseReadsBackAsItself) {
    // Takes a default-constructed tag only to deduce the enumeration type, so one lambda can check
    // every enumeration listed below.
    const auto check = [](auto tag) {
        using E = decltype(tag);
        for (const E value : allCases<E>()) {
            // Each case must be written as a bare JSON string equal to its raw value, not as a
            // number or an object.
            EXPECT_EQ(writtenTree(value), nlohmann::json(std::string(rawValue(value))));
            expectRoundTrip(value);
        }
    };
    check(MCPState{});
    check(TerminalState{});
    check(AutomationPermission{});
    check(SessionPermission{});
    check(SessionValidity{});
    check(SessionPolicy{});
    check(OutputSource{});
    check(RequestStatus{});
    check(ErrorCode{});
    check(ToolName{});
    check(TerminalKey{});
    check(SessionCreationKind{});
}

TEST(RoundTrip, Records) {
    expectRoundTrip(SessionReference(uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE")));
    expectRoundTrip(sampleSession().reference());
    expectRoundTrip(ClientIdentitySummary("Corvane.app"));
    expectRoundTrip(ClientIdentitySummary("client", "2.0"));
    expectRoundTrip(sampleClient());
    expectRoundTrip(sampleSnapshot());
    expectRoundTrip(sampleSession());
    // The date argument fills an optional field that is otherwise absent (it adds one written key,
    // as the key-count test shows), so both shapes of a session are covered.
    expectRoundTrip(sampleSession(dateAt(-5, 7)));
    expectRoundTrip(sampleError());
    expectRoundTrip(sampleError(false));
    expectRoundTrip(sampleStatus());
    // Edge values: an empty client list, a negative count and both optionals absent must still
    // read back unchanged.
    expectRoundTrip(BridgeStatus(MCPState::active, TerminalState::notRunning, AutomationPermission::unknown,
                                 {}, -1, 0, 0, std::nullopt, std::nullopt, dateAt(0)));
    expectRoundTrip(sampleRecord());
    expectRoundTrip(MCPRequestRecord(uuid("33333333-3333-4333-8333-333333333333"), currentDate(),
                                     ClientIdentitySummary("x"), ToolName::status, std::nullopt,
                                     RequestStatus::processing));
    // Empty text with a zero count must still round-trip rather than be dropped.
    expectRoundTrip(TerminalOutput("", OutputSource::history, 0));
    // The CR LF pair must come back byte for byte; the text is not line-normalized on the way
    // through.
    expectRoundTrip(TerminalOutput("a\r\nb", OutputSource::visible, 1));
    expectRoundTrip(TerminalScreenCapture("/tmp/corvane-0/Corvane/terminal-X.png"));
    PrivacyRetentionSettings settings;
    // Out of range on purpose: reading does not normalize (see the settings tests), so the raw -3
    // must survive.
    settings.retentionDays = -3;
    settings.storeCommandBody = true;
    settings.sessionPolicy = SessionPolicy::selective;
    expectRoundTrip(settings);
    expectRoundTrip(PrivacyRetentionSettings());
}

TEST(RoundTrip, InputsAndPayloads) {
    const UUID id = uuid("44444444-4444-4444-8444-444444444444");
    expectRoundTrip(EmptyInput{});
    expectRoundTrip(SessionTargetInput(id));
    expectRoundTrip(ListSessionsInput(false, true));
    expectRoundTrip(CreateSessionInput(SessionCreationKind::tab, id));
    expectRoundTrip(CreateSessionInput(SessionCreationKind::window, std::nullopt));
    // Quotes, a non-ASCII character and a newline all need escaping in the JSON text.
    expectRoundTrip(SendCommandInput(id, "echo \"hé\"\n"));
    expectRoundTrip(SendKeyInput(id, TerminalKey::returnKey, 0));
    // 50001 is above the validation limit of 50000, and encoding and decoding must not reject it.
    expectRoundTrip(ReadOutputInput(id, OutputSource::history, 50001));

    expectRoundTrip(StatusPayload(sampleStatus()));
    expectRoundTrip(SessionsPayload({}));
    expectRoundTrip(SessionsPayload({sampleSession(), sampleSession(dateAt(1))}));
    expectRoundTrip(SessionPayload(sampleSession()));
    expectRoundTrip(CommandPayload(id, currentDate()));
    expectRoundTrip(KeyPayload(id, TerminalKey::deleteKey, 3, dateAt(12, 34)));
    expectRoundTrip(OutputPayload(id, OutputSource::visible, "line\r\nline", true));
    expectRoundTrip(CapturePayload(id, "/tmp/x.png", dateAt(99)));
    expectRoundTrip(FocusPayload(id, dateAt(-1000, 1)));
}

TEST(RoundTrip, ToolResultEnvelopes) {
    const UUID id = uuid("55555555-5555-4555-8555-555555555555");
    expectRoundTrip(ToolResult<CommandPayload>::success(id, CommandPayload(id, dateAt(5))));
    // A success that also carries a non-empty warnings list.
    expectRoundTrip(ToolResult<OutputPayload>::success(
        id, OutputPayload(id, OutputSource::history, "x", true), {sampleError()}));
    expectRoundTrip(ToolResult<SessionsPayload>::failure(id, sampleError(false)));
    // A free-form JSON payload, so the envelope is checked with no typed payload behind it.
    expectRoundTrip(ToolResult<JSONValue>::success(id, JSONValue(JSONValue::Object{{"a", 1}, {"b", "c"}})));
}

// nlohmann::json objects keep keys sorted, so this compares the set of written keys and not their
// output order.
TEST(RoundTrip, WrittenKeysFollowTheFieldNames) {
    BridgeStatus status = sampleStatus();
    // Clearing both optionals removes their keys from the tree.
    status.lastRequestId.reset();
    status.lastError.reset();
    // Unlike the optionals, an empty client list is still written, as an empty array (checked
    // below).
    status.connectedClients.clear();
    const auto json = writtenTree(status);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"automationPermission", "connectedClients",
                                              "controllableSessionCount", "mcpState", "sessionCount",
                                              "terminalState", "updatedAt", "windowCount"}));
    EXPECT_EQ(json["connectedClients"], nlohmann::json::array());

    // The same date argument adds exactly one key: 14 keys without it, 15 with it.
    EXPECT_EQ(writtenTree(sampleSession()).size(), 14u);
    EXPECT_EQ(writtenTree(sampleSession(dateAt(1))).size(), 15u);
    // A reference built from an id alone writes only `sessionId`; its absent optional fields are
    // left out.
    EXPECT_EQ(writtenTree(SessionReference(sampleSession().sessionId)),
              (nlohmann::json{{"sessionId", "1E2D3C4B-5A69-4788-9A0B-1C2D3E4F5061"}}));

    const MCPRequestRecord fresh(sampleRecord().requestId, dateAt(1), ClientIdentitySummary("c"),
                                 ToolName::status, std::nullopt, RequestStatus::processing);
    // Only 5 keys are written, because every unset optional field of a fresh record is omitted.
    EXPECT_EQ(writtenTree(fresh).size(), 5u);
    MCPRequestRecord withFalse = fresh;
    // A present `false` is written, which keeps it distinct from an absent value.
    withFalse.outputTruncated = false;
    EXPECT_EQ(writtenTree(withFalse)["outputTruncated"], false);

    const auto error = writtenTree(sampleError(false));
    // This error sample has no session, and the key is omitted rather than written as null.
    EXPECT_FALSE(error.contains("session"));
    EXPECT_EQ(error["code"], "SESSION_BUSY");

    const auto result = writtenTree(
        ToolResult<FocusPayload>::success(fresh.requestId, FocusPayload(fresh.requestId, dateAt(0))));
    // A success always writes `warnings`, even when it is empty, and leaves out `error`.
    EXPECT_EQ(result["warnings"], nlohmann::json::array());
    EXPECT_FALSE(result.contains("error"));
    // The request id is written as an uppercase hyphenated string.
    EXPECT_EQ(result["requestId"], "22222222-3333-4444-8555-666666666666");
}

TEST(RoundTrip, PayloadsCarryTheirFixedValues) {
    const UUID id = UUID::random();
    // Both delivery payloads write the same fixed status, whatever their inputs.
    EXPECT_EQ(writtenTree(CommandPayload(id, dateAt(1)))["deliveryStatus"], "delivered_to_terminal");
    EXPECT_EQ(writtenTree(KeyPayload(id, TerminalKey::tab, 2, dateAt(1)))["deliveryStatus"],
              "delivered_to_terminal");
    EXPECT_EQ(writtenTree(CapturePayload(id, "/p.png", dateAt(1)))["mimeType"], "image/png");
    // `returnedCharacters` is computed from the text at construction time. The three-byte sequence
    // below counts as 1, and the 7-byte text with CR LF counts as 6, so it counts user-perceived
    // characters, not bytes.
    EXPECT_EQ(OutputPayload(id, OutputSource::visible, "", false).returnedCharacters, 0);
    EXPECT_EQ(OutputPayload(id, OutputSource::visible, "e\xCC\x81", false).returnedCharacters, 1);
    EXPECT_EQ(OutputPayload(id, OutputSource::visible, "abc\r\nde", false).returnedCharacters, 6);

    auto json = writtenTree(OutputPayload(id, OutputSource::visible, "abc", false));
    // Decoding keeps the stored count as given (99 for a 3-character text) instead of recomputing
    // it from the text.
    json["returnedCharacters"] = 99;
    EXPECT_EQ(decodeJSON<OutputPayload>(json).returnedCharacters, 99);
    json = writtenTree(CommandPayload(id, dateAt(1)));
    // A decoded `deliveryStatus` is taken as written, not forced back to the fixed value.
    json["deliveryStatus"] = "queued";
    EXPECT_EQ(decodeJSON<CommandPayload>(json).deliveryStatus, "queued");
}

TEST(RoundTrip, EqualityComparesTextsUnderCanonicalEquivalence) {
    TerminalTabSnapshot precomposed = sampleSnapshot();
    // The two titles differ in bytes but are canonically equivalent, so `==` must treat them as
    // equal; a title that differs in letters must not.
    precomposed.title = "caf\xC3\xA9";
    TerminalTabSnapshot decomposed = precomposed;
    decomposed.title = "cafe\xCC\x81";
    EXPECT_TRUE(precomposed == decomposed);
    decomposed.title = "cafe";
    EXPECT_FALSE(precomposed == decomposed);

    TerminalSession a = sampleSession();
    TerminalSession b = a;
    // A one-microsecond shift must break equality, so dates are compared below whole-second
    // precision.
    b.lastSeenAt += std::chrono::microseconds(1);
    EXPECT_FALSE(a == b);

    MCPRequestRecord first = sampleRecord();
    MCPRequestRecord second = first;
    // An absent `completedAt` is not equal to a present one.
    second.completedAt.reset();
    EXPECT_FALSE(first == second);
    second = first;
    second.status = RequestStatus::delivered;
    EXPECT_FALSE(first == second);
    // `id()` is unchanged by a status change even though `==` fails.
    EXPECT_EQ(first.id(), second.id());
}

TEST(RoundTrip, SessionReferenceOfAnUntitledSessionKeepsAnEmptyTitle) {
    TerminalSession session = sampleSession();
    // An empty title must give a reference whose title is present but empty, not absent.
    session.title = "";
    const SessionReference reference = session.reference();
    ASSERT_TRUE(reference.title.has_value());
    EXPECT_EQ(*reference.title, "");
    // The reference also copies the session's tty.
    EXPECT_EQ(reference.tty, std::optional<std::string>("/dev/ttys004"));
}

} // namespace
} // namespace corvane
