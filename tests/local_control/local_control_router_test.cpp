/*
 * Exercises LocalControlRouter over a real BridgeCoordinator whose terminal is a fake, with stores
 * in a temporary socket folder and one fixed clock. A request first has its protocol version
 * checked, then its arguments decoded for the named tool; failures at either step are answered by
 * the router alone, with no request record and no terminal call. Requests that decode are handed
 * to the coordinator, which records them and drives the fake terminal. The checks cover the
 * response shape, recorder entries, the calls seen by the fake, debug logging, the single call
 * bound passed down to each terminal step, and connected-client status through the socket server.
 */
#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_core/session_registry.hpp"
#include "local_control/local_control_client.hpp"
#include "local_control/local_control_messages.hpp"
#include "local_control/local_control_router.hpp"
#include "local_control/local_control_server.hpp"
#include "local_control/socket_test_folder.hpp"
#include "support/call_bounds.hpp"
#include "support/captured_log.hpp"
#include "support/fake_terminal_automation.hpp"
#include "support/json_value.hpp"

#include <gtest/gtest.h>
#include <regex>

namespace corvane {
namespace {

using Operation = FakeTerminalAutomation::Operation;

// Exact texts the router puts in its own argument-decoding failures, shared by the tests that
// compare whole errors.
const char* const decodingFailureMessage = "Tool arguments could not be decoded using the advertised schema.";
const char* const correctArguments = "Correct the request arguments and try again.";

/// One fixed moment close to the real time, so that the history's retention keeps every record.
Date fixedNow() {
    // Computed once, so every component and every assertion sees the same instant, which lets
    // deliveredAt be compared exactly.
    static const Date moment = currentDate();
    return moment;
}

/// A router over a real coordinator whose terminal is a fake.
class LocalControlRouterTest : public ::testing::Test {
protected:
    // Each request gets a fresh random id, so records and log lines can be matched to one call.
    LocalControlRequest request(ToolName tool, JSONValue::Object arguments = {}) {
        LocalControlRequest request;
        request.requestId = UUID::random();
        request.client = {"MCP stdio client", std::nullopt, 4242};
        request.operation = tool;
        request.arguments = std::move(arguments);
        return request;
    }
    LocalControlResponse route(ToolName tool, JSONValue::Object arguments = {}) {
        return router.route(request(tool, std::move(arguments)), testing::patientCall());
    }
    /// A managed session made through the router, as a relay would make one.
    std::string createdSessionId() {
        // The session id is read from the payload at session.sessionId.
        auto response = route(ToolName::createSession);
        EXPECT_TRUE(response.ok) << (response.error ? response.error->message : "");
        return payload(response).at("session").at("sessionId").get<std::string>();
    }
    /// A failure the router made itself: the request's id, no data, no warnings, exactly `expected`.
    static void expectRouterFailure(const LocalControlRequest& sent, const LocalControlResponse& response,
                                    const StructuredError& expected) {
        EXPECT_EQ(response.requestId, sent.requestId);
        EXPECT_FALSE(response.ok);
        EXPECT_FALSE(response.data);
        EXPECT_TRUE(response.warnings.empty());
        ASSERT_TRUE(response.error);
        EXPECT_EQ(*response.error, expected);
    }
    // Linear search of the recorder; nullopt means the request was never recorded.
    std::optional<MCPRequestRecord> recordOf(const UUID& requestId) const {
        for (const auto& record : recorder.snapshot()) {
            if (record.requestId == requestId) {
                return record;
            }
        }
        return std::nullopt;
    }
    /// The payload that the router wrote, or that a response read from the socket holds, parsed.
    static nlohmann::json payload(const LocalControlResponse& response) {
        // Throws bad_optional_access when the response has no data, so only call this after a
        // success.
        return parseJSONText(response.data.value().text);
    }
    static JSONValue member(const LocalControlResponse& response, const std::string& key) {
        return JSONValue::fromJSON(payload(response).at(key));
    }

    // Members initialise in declaration order: the folder exists before the stores take paths
    // inside it, the coordinator after everything it references, and the router last.
    testing::SocketTestFolder folder;
    FakeTerminalAutomation automation;
    SessionRegistry registry{UUID::random(), fixedNow};
    BridgeOperationState operationState;
    RequestRecorder recorder{fixedNow};
    PrivacySettingsStore settingsStore{folder.path() / "settings.json", fixedNow};
    HistoryStore historyStore{folder.path() / "history.json", fixedNow};
    BridgeCoordinator coordinator{automation,    registry,     operationState, recorder,
                                  settingsStore, historyStore, fixedNow};
    LocalControlRouter router{coordinator};
};

// A non-1 protocol version is refused before the arguments are even looked at, leaving no record,
// no terminal call and no status change. The error's operation is the tool's wire name.
TEST_F(LocalControlRouterTest, OtherProtocolVersionIsAnsweredWithoutTheCoordinator) {
    auto sent = request(ToolName::sendCommand, {{"sessionId", "not even looked at"}});
    sent.protocolVersion = 2;
    expectRouterFailure(sent, router.route(sent, testing::patientCall()),
                        StructuredError(ErrorCode::invalidArgument,
                                        "Unsupported local control protocol version.",
                                        "terminal_send_command", std::nullopt, false, correctArguments));
    EXPECT_TRUE(recorder.snapshot().empty());
    EXPECT_TRUE(automation.calls().empty());
    auto status = coordinator.statusService().snapshot();
    EXPECT_FALSE(status.lastRequestId);
    EXPECT_FALSE(status.lastError);
}

// Status ignores any arguments, and the record's client summary keeps the name and version sent,
// not the process id.
TEST_F(LocalControlRouterTest, StatusIgnoresItsArgumentsAndRecordsTheCallerAsSent) {
    auto sent = request(ToolName::status, {{"anything", JSONValue(JSONValue::Array{1, "x"})}});
    sent.client = {"Some client", "2.1", 99};
    auto response = router.route(sent, testing::patientCall());
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(response.requestId, sent.requestId);
    EXPECT_TRUE(member(response, "status").isObject());
    auto records = recorder.snapshot();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].requestId, sent.requestId);
    EXPECT_EQ(records[0].toolName, ToolName::status);
    EXPECT_EQ(records[0].client, ClientIdentitySummary("Some client", "2.1"));
}

// With one idle and one busy tab, a missing or null includeBusy lists both, so its default
// includes busy tabs, while false lists one. A sent key defaults to a repeat count of 1, and a
// read defaults to the visible source and 12000 characters.
TEST_F(LocalControlRouterTest, MissingOrNullArgumentsTakeTheirDefaults) {
    automation.setTabs({TerminalTabSnapshot("/dev/ttys001", 1, 1, 1, "idle", false, true),
                        TerminalTabSnapshot("/dev/ttys002", 2, 2, 1, "busy", true, false)});
    EXPECT_EQ(member(route(ToolName::listSessions), "sessions").arrayValue()->size(), 2u);
    EXPECT_EQ(
        member(route(ToolName::listSessions, {{"includeBusy", nullptr}}), "sessions").arrayValue()->size(),
        2u);
    EXPECT_EQ(
        member(route(ToolName::listSessions, {{"includeBusy", false}}), "sessions").arrayValue()->size(), 1u);

    auto sessionId = createdSessionId();
    // Drops the calls made while creating the session, so the loop below sees only the key and
    // read calls.
    automation.clearCalls();
    EXPECT_TRUE(route(ToolName::sendKey, {{"sessionId", sessionId}, {"key", "return"}}).ok);
    automation.setOutput(TerminalOutput("text", OutputSource::visible, 4));
    EXPECT_TRUE(route(ToolName::readOutput, {{"sessionId", sessionId}, {"maxCharacters", nullptr}}).ok);
    bool sawKey = false;
    bool sawRead = false;
    for (const auto& call : automation.calls()) {
        if (call.operation == Operation::sendKey) {
            sawKey = true;
            EXPECT_EQ(call.key, TerminalKey::returnKey);
            EXPECT_EQ(call.repeatCount, 1);
        }
        if (call.operation == Operation::readOutput) {
            sawRead = true;
            EXPECT_EQ(call.source, OutputSource::visible);
            EXPECT_EQ(call.maxCharacters, 12000);
        }
    }
    EXPECT_TRUE(sawKey);
    EXPECT_TRUE(sawRead);
}

// Each case fails argument decoding: a missing command, a null or malformed session id, wrong
// value types, a missing session id, and an unknown key name, source or kind. All of them get the
// same router failure and leave no record or terminal call.
TEST_F(LocalControlRouterTest, ArgumentsThatDoNotDecodeAreAnsweredWithoutARecord) {
    auto sessionId = UUID::random().uuidString();
    struct Case {
        ToolName tool;
        JSONValue::Object arguments;
    };
    const Case cases[] = {
        {ToolName::sendCommand, {{"sessionId", sessionId}}},
        {ToolName::sendCommand, {{"sessionId", nullptr}, {"command", "ls"}}},
        {ToolName::sendCommand, {{"sessionId", sessionId}, {"command", 5}}},
        {ToolName::focusSession, {{"sessionId", "not-a-uuid"}}},
        {ToolName::captureScreen, {}},
        {ToolName::sendKey, {{"sessionId", sessionId}, {"key", "F13"}}},
        {ToolName::readOutput, {{"sessionId", sessionId}, {"source", "everything"}}},
        {ToolName::listSessions, {{"includeBusy", "yes"}}},
        {ToolName::createSession, {{"kind", "pane"}}},
    };
    for (const auto& item : cases) {
        // rawValue gives the tool's wire name, which the router uses as the error's operation.
        std::string tool(rawValue(item.tool));
        SCOPED_TRACE(tool);
        auto sent = request(item.tool, item.arguments);
        expectRouterFailure(sent, router.route(sent, testing::patientCall()),
                            StructuredError(ErrorCode::invalidArgument, decodingFailureMessage, tool,
                                            std::nullopt, false, correctArguments));
    }
    EXPECT_TRUE(recorder.snapshot().empty());
    EXPECT_TRUE(automation.calls().empty());
}

// These arguments decode (the extra key is ignored), so the coordinator refuses them with
// invalidArgument and records them as rejected, unlike the decoding failures above.
TEST_F(LocalControlRouterTest, BadValuesThatDecodeReachTheCoordinatorAndAreRecorded) {
    auto sessionId = createdSessionId();
    auto emptyCommand =
        request(ToolName::sendCommand, {{"sessionId", sessionId}, {"command", ""}, {"extra", 1}});
    auto tab = request(ToolName::createSession, {{"kind", "tab"}});
    for (const auto& sent : {emptyCommand, tab}) {
        auto response = router.route(sent, testing::patientCall());
        EXPECT_FALSE(response.ok);
        EXPECT_FALSE(response.data);
        ASSERT_TRUE(response.error);
        EXPECT_EQ(response.error->code, ErrorCode::invalidArgument);
        auto record = recordOf(sent.requestId);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->status, RequestStatus::rejected);
    }
}

TEST_F(LocalControlRouterTest, DeliveredCommandCarriesItsPayloadAsPlainJSON) {
    auto sessionId = createdSessionId();
    auto sent = request(ToolName::sendCommand, {{"sessionId", sessionId}, {"command", "ls"}});
    auto response = router.route(sent, testing::patientCall());
    ASSERT_TRUE(response.ok) << response.error->message;
    EXPECT_EQ(response.requestId, sent.requestId);
    EXPECT_FALSE(response.error);
    EXPECT_EQ(member(response, "sessionId"), JSONValue(sessionId));
    // The returned session id is already in the form uuidString writes.
    EXPECT_EQ(sessionId, UUID::parse(sessionId)->uuidString());
    EXPECT_EQ(member(response, "deliveryStatus"), JSONValue("delivered_to_terminal"));
    const auto& deliveredAt = member(response, "deliveredAt");
    // Accepts either an integer or a double, since a whole number of seconds may be written
    // without a fraction.
    ASSERT_TRUE(deliveredAt.isDouble() || deliveredAt.isInt()) << "a number of seconds";
    double seconds = deliveredAt.isDouble() ? *deliveredAt.doubleValue() : double(*deliveredAt.intValue());
    EXPECT_DOUBLE_EQ(seconds, secondsSinceReferenceDate(fixedNow()));
    auto record = recordOf(sent.requestId);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, RequestStatus::delivered);
}

// Exactly one debug line per routed call, including a call whose arguments fail to decode. It
// gives the tool, the request id, the duration in milliseconds with three decimals, and ok or
// failed, but never an argument value or the session id.
TEST_F(LocalControlRouterTest, EachCallLogsItsToolIdAndDurationAtDebugButNoArgument) {
    const auto sessionId = createdSessionId();
    testing::CapturedLog log("debug");
    auto sent = request(ToolName::sendCommand, {{"sessionId", sessionId}, {"command", "echo secret-words"}});
    ASSERT_TRUE(router.route(sent, testing::patientCall()).ok);
    auto refused =
        request(ToolName::readOutput, {{"sessionId", sessionId}, {"maxCharacters", "secret-count"}});
    ASSERT_FALSE(router.route(refused, testing::patientCall()).ok);

    std::vector<std::string> callLines;
    for (const auto& line : log.lines()) {
        if (line.find(" control debug: ") != std::string::npos) {
            callLines.push_back(line);
        }
    }
    ASSERT_EQ(callLines.size(), 2u);
    // Groups capture the tool wire name, the request id and the outcome, in that order.
    const std::regex shape(R"( control debug: (\S+) (\S+) answered in \d+\.\d{3} ms \((ok|failed)\)$)");
    const std::pair<const LocalControlRequest*, const char*> expected[] = {{&sent, "ok"},
                                                                           {&refused, "failed"}};
    for (std::size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(callLines[index]);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(callLines[index], match, shape));
        EXPECT_EQ(match[1], std::string(rawValue(expected[index].first->operation)));
        EXPECT_EQ(match[2], expected[index].first->requestId.uuidString());
        EXPECT_EQ(match[3], expected[index].second);
        EXPECT_EQ(callLines[index].find("secret"), std::string::npos);
        EXPECT_EQ(callLines[index].find(sessionId), std::string::npos);
    }
}

// Ten characters of output read with maxCharacters 4 must succeed, set truncated in the payload,
// and carry one outputTruncated warning.
TEST_F(LocalControlRouterTest, CutOutputKeepsItsWarning) {
    auto sessionId = createdSessionId();
    automation.setOutput(TerminalOutput("0123456789", OutputSource::visible, 10));
    auto response = route(ToolName::readOutput, {{"sessionId", sessionId}, {"maxCharacters", 4}});
    ASSERT_TRUE(response.ok);
    ASSERT_EQ(response.warnings.size(), 1u);
    EXPECT_EQ(response.warnings[0].code, ErrorCode::outputTruncated);
    EXPECT_EQ(member(response, "truncated"), JSONValue(true));
}

// An unknown session reaches the coordinator, so it is recorded as rejected; the answer has
// sessionNotFound and no data key in its written text.
TEST_F(LocalControlRouterTest, FailedOperationAnswersWithoutData) {
    auto sent = request(ToolName::focusSession, {{"sessionId", UUID::random().uuidString()}});
    auto response = router.route(sent, testing::patientCall());
    EXPECT_FALSE(response.ok);
    EXPECT_FALSE(response.data.has_value());
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, ErrorCode::sessionNotFound);
    auto record = recordOf(sent.requestId);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, RequestStatus::rejected);
    auto json = nlohmann::json::parse(response.jsonText());
    EXPECT_FALSE(json.contains("data"));
}

// The call's one bound reaches every adapter operation of the call: the lookup of the session's tab and
// the action on it wait only for what is left of the same limit.
TEST_F(LocalControlRouterTest, EveryStepOfACallIsBoundedByTheCallsOneBound) {
    // Tools that act on a session first list sessions to find its tab, then act on it.
    // listSessions and getActiveSession only list, and createSession only creates a window. Every
    // step must carry the end of the one bound given to route.
    const std::string sessionId = createdSessionId();
    const struct {
        ToolName tool;
        JSONValue::Object arguments;
        std::vector<Operation> steps;
    } cases[] = {
        {ToolName::sendCommand,
         {{"sessionId", sessionId}, {"command", "true"}},
         {Operation::listSessions, Operation::sendCommand}},
        {ToolName::sendKey,
         {{"sessionId", sessionId}, {"key", "return"}},
         {Operation::listSessions, Operation::sendKey}},
        {ToolName::readOutput, {{"sessionId", sessionId}}, {Operation::listSessions, Operation::readOutput}},
        {ToolName::captureScreen,
         {{"sessionId", sessionId}},
         {Operation::listSessions, Operation::captureScreen}},
        {ToolName::focusSession, {{"sessionId", sessionId}}, {Operation::listSessions, Operation::focus}},
        {ToolName::listSessions, {}, {Operation::listSessions}},
        {ToolName::getActiveSession, {}, {Operation::listSessions}},
        {ToolName::createSession, {}, {Operation::createWindow}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(rawValue(test.tool));
        automation.clearCalls();
        // A seven-second bound made once per case, whose end() each recorded step must match
        // exactly.
        const CallBound call = CallBound::startingNow(std::chrono::seconds(7));
        ASSERT_TRUE(router.route(request(test.tool, test.arguments), call).ok);
        const auto calls = automation.calls();
        ASSERT_EQ(automation.operations(), test.steps);
        for (const auto& step : calls)
            EXPECT_EQ(step.callEnd, call.end()) << FakeTerminalAutomation::name(step.operation);
    }
}

TEST_F(LocalControlRouterTest, StatusOverTheSocketListsTheConnectedRelays) {
    // The no-op deleter lets the server share the fixture's router without deleting it when the
    // last shared_ptr goes.
    auto routerForServer = std::shared_ptr<LocalControlRouting>(&router, [](LocalControlRouting*) {});
    LocalControlServer server(routerForServer, folder.socketPath(), fixedNow, &coordinator.statusService());
    server.start();
    LocalControlClient first(folder.socketPath());
    LocalControlClient second(folder.socketPath());
    // The first status call goes through before the second client's call, and both clients stay
    // open, so the second status must list two connected relays.
    EXPECT_TRUE(first.send(request(ToolName::status)).ok);

    auto response = second.send(request(ToolName::status));
    const JSONValue status = member(response, "status");
    const auto& clients = *status.objectValue()->at("connectedClients").arrayValue();
    ASSERT_EQ(clients.size(), 2u);
    for (const auto& client : clients) {
        EXPECT_EQ(client.objectValue()->at("name"), JSONValue("MCP stdio client"));
    }
    // Stopping the server must clear every connected client from the status service.
    server.stop();
    EXPECT_TRUE(coordinator.statusService().clients().empty());
}

} // namespace
} // namespace corvane
