#include "e2e/test_application_router.hpp"
#include "local_control/local_control_server.hpp"
#include "mcp_server/corvane_server.hpp"
#include "mcp_server/tool_registry.hpp"
#include "support/temporary_folder.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::regex uuidPattern("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

/// A relay server whose client points at a socket in a private folder, with a test application end
/// that can be started there.
class CorvaneServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        socketPath = root / "app.corvane.Corvane" / "control-v1.sock";
        client = std::make_unique<LocalControlClient>(socketPath);
        server = std::make_unique<CorvaneServer>(*client, -1, -1);
    }
    void TearDown() override { application.reset(); }

    void startApplication() {
        application = std::make_unique<LocalControlServer>(router, socketPath);
        application->start();
    }

    CallToolResult call(const std::string& name, std::optional<json> arguments = json::object()) {
        return server->callTool(CallToolRequest{name, std::move(arguments)});
    }

    /// The text item a relay failure must show, key by key.
    static std::string failureText(const std::string& code, const std::string& message,
                                   const std::string& operation, const std::string& suggestion,
                                   bool retryable, const std::string& requestId) {
        return R"({"error":{"code":")" + code + R"(","message":")" + message + R"(","operation":")" +
               operation + R"(","recoverySuggestion":")" + suggestion + R"(","retryable":)" +
               (retryable ? "true" : "false") + R"(},"ok":false,"requestId":")" + requestId +
               R"(","warnings":[]})";
    }

    /// Directly in /tmp, so that the socket path stays short whatever TMPDIR is.
    TemporaryFolder folder{"/tmp"};
    const fs::path& root = folder.path();
    fs::path socketPath;
    std::shared_ptr<TestApplicationRouter> router = std::make_shared<TestApplicationRouter>();
    std::unique_ptr<LocalControlServer> application;
    std::unique_ptr<LocalControlClient> client;
    std::unique_ptr<CorvaneServer> server;
};

TEST_F(CorvaneServerTest, ForwardsACallAsOneRequestAndAnswersWithTheResponse) {
    startApplication();
    CallToolResult result =
        call("terminal_send_command",
             json{{"sessionId", TestApplicationRouter::knownSessionId}, {"command", "ls -la"}});
    auto requests = router->requests();
    ASSERT_EQ(requests.size(), 1u);
    const LocalControlRequest& sent = requests.front();
    EXPECT_EQ(sent.protocolVersion, 1);
    EXPECT_EQ(sent.client,
              (LocalClientInput{"MCP stdio client", std::nullopt, static_cast<std::int32_t>(::getpid())}));
    EXPECT_EQ(sent.operation, ToolName::sendCommand);
    EXPECT_EQ(sent.arguments, (JSONValue::Object{{"sessionId", TestApplicationRouter::knownSessionId},
                                                 {"command", "ls -la"}}));

    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.toJSON().at("isError"), false); // written also when false
    EXPECT_EQ(result.structuredContent["requestId"], sent.requestId.uuidString());
    EXPECT_EQ(result.structuredContent["data"]["deliveryStatus"], "delivered_to_terminal");
    EXPECT_EQ(result.structuredContent["warnings"], json::array());
    EXPECT_FALSE(result.structuredContent.contains("error"));
    EXPECT_EQ(json::parse(result.text), result.structuredContent);
}

TEST_F(CorvaneServerTest, ACallWithoutArgumentsSendsAnEmptyObjectAndKeepsTheConnection) {
    startApplication();
    call("terminal_status", std::nullopt);
    call("terminal_list_sessions", json::object());
    ASSERT_EQ(router->requests().size(), 2u);
    EXPECT_TRUE(router->requests()[0].arguments.empty());
    EXPECT_EQ(application->openConnectionCount(), 1u);
}

TEST_F(CorvaneServerTest, TextItemEscapesSlashesWhileStructuredContentKeepsThemPlain) {
    startApplication();
    CallToolResult result =
        call("terminal_capture_screen", json{{"sessionId", TestApplicationRouter::knownSessionId}});
    std::string escaped =
        std::regex_replace(std::string(TestApplicationRouter::capturePath), std::regex("/"), "\\/");
    EXPECT_NE(result.text.find("\"path\":\"" + escaped + "\""), std::string::npos) << result.text;
    EXPECT_FALSE(std::regex_search(result.text, std::regex(R"([^\\]/)"))) << "a slash left plain";
    EXPECT_EQ(result.structuredContent["data"]["path"], TestApplicationRouter::capturePath);
    // Keys come sorted, at the top and inside.
    EXPECT_EQ(result.text.rfind(R"({"data":{"capturedAt":)", 0), 0u) << result.text;
    // The protocol line keeps the structured content's slashes plain.
    EXPECT_NE(MCPServer::serialize(result.toJSON())
                  .find(std::string("\"path\":\"") + TestApplicationRouter::capturePath),
              std::string::npos);
}

TEST_F(CorvaneServerTest, FailuresOfTheApplicationPassThroughWithTheErrorFlag) {
    startApplication();
    CallToolResult result =
        call("terminal_focus_session", json{{"sessionId", "00000000-0000-0000-0000-000000000000"}});
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.structuredContent["error"]["code"], "SESSION_NOT_FOUND");
    EXPECT_EQ(result.structuredContent["requestId"], router->requests().back().requestId.uuidString());

    CallToolResult withWarning =
        call("terminal_read_output", json{{"sessionId", TestApplicationRouter::knownSessionId}});
    EXPECT_FALSE(withWarning.isError);
    EXPECT_EQ(withWarning.structuredContent["warnings"][0]["code"], "OUTPUT_TRUNCATED");
}

TEST_F(CorvaneServerTest, UnknownToolNamesAreFailureAAndNeverReachTheApplication) {
    startApplication();
    for (const char* name : {"Terminal_status", "terminal_statuss", "TERMINAL_SEND_COMMAND", ""}) {
        CallToolResult result = call(name);
        std::string requestId = result.structuredContent.value("requestId", "");
        EXPECT_TRUE(std::regex_match(requestId, uuidPattern)) << requestId;
        EXPECT_EQ(result.text, failureText("INVALID_ARGUMENT", "Unknown Corvane tool.", name,
                                           "Use one of the advertised tools.", false, requestId));
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(json::parse(result.text), result.structuredContent);
    }
    EXPECT_TRUE(router->requests().empty());
}

TEST(CorvaneServerArgumentsTest, ArgumentsReachTheFrameWithNumbersReadAsFreeFormValues) {
    LocalControlRequest request;
    request.requestId = *UUID::parse("0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B");
    request.client = {"MCP stdio client", std::nullopt, 1};
    request.operation = ToolName::readOutput;
    request.arguments = CorvaneServer::convert(json::parse(
        R"({"maxCharacters":7.0,"n":[1e2,2.5,-0.0],"big":18446744073709551615,"s":"a\/b \u00e9"})"));
    EXPECT_EQ(request.jsonText(),
              R"({"arguments":{"big":1.8446744073709552e+19,"maxCharacters":7,"n":[100,2.5,0],"s":"a/b é"},)"
              R"("client":{"name":"MCP stdio client","processId":1},"operation":"terminal_read_output",)"
              R"("protocolVersion":1,"requestId":"0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B"})");
}

TEST_F(CorvaneServerTest, ArgumentsThatAreNoObjectAreFailureB) {
    startApplication();
    for (const json& arguments : {json::array({1, 2}), json("sessionId"), json(5), json(true)}) {
        CallToolResult result = call("terminal_send_key", arguments);
        std::string requestId = result.structuredContent.value("requestId", "");
        EXPECT_TRUE(std::regex_match(requestId, uuidPattern));
        EXPECT_EQ(result.text,
                  failureText("INVALID_ARGUMENT", "Tool arguments are invalid.", "terminal_send_key",
                              "Use the advertised input schema.", false, requestId));
        EXPECT_TRUE(result.isError);
    }
    EXPECT_TRUE(router->requests().empty());
}

TEST_F(CorvaneServerTest, WithoutTheApplicationEveryCallIsFailureCAndTheNextCallTriesAgain) {
    CallToolResult first = call("terminal_status");
    CallToolResult second = call("terminal_status");
    for (const CallToolResult* result : {&first, &second}) {
        std::string requestId = result->structuredContent.value("requestId", "");
        EXPECT_TRUE(std::regex_match(requestId, uuidPattern));
        EXPECT_EQ(result->text,
                  failureText("BRIDGE_UNAVAILABLE", "Corvane app is unavailable.", "terminal_status",
                              "Open Corvane.app and retry.", true, requestId));
        EXPECT_TRUE(result->isError);
    }
    EXPECT_NE(first.structuredContent["requestId"], second.structuredContent["requestId"]);

    startApplication();
    EXPECT_FALSE(call("terminal_status").isError);
}

TEST_F(CorvaneServerTest, AConnectionLostMidCallIsFailureCWithTheRequestIdTheApplicationSaw) {
    startApplication();
    router->dropConnectionOn(ToolName::sendKey);
    CallToolResult result =
        call("terminal_send_key", json{{"sessionId", TestApplicationRouter::knownSessionId}});
    ASSERT_EQ(router->requests().size(), 1u);
    std::string requestId = router->requests().front().requestId.uuidString();
    EXPECT_EQ(result.text, failureText("BRIDGE_UNAVAILABLE", "Corvane app is unavailable.",
                                       "terminal_send_key", "Open Corvane.app and retry.", true, requestId));
    EXPECT_FALSE(call("terminal_status").isError);
}

TEST_F(CorvaneServerTest, ServesListAndCallOverItsDescriptorsUntilInputEnds) {
    startApplication();
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    CorvaneServer piped(*client, input[0], output[1]);
    std::string lines =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
        "\n"
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"terminal_status"}})"
        "\n";
    ASSERT_EQ(::write(input[1], lines.data(), lines.size()), ssize_t(lines.size()));
    ::close(input[1]);
    EXPECT_EQ(piped.run(), MCPServer::Ending::answeredEverything);
    ::close(output[1]);
    std::string written;
    char buffer[65536];
    for (ssize_t count; (count = ::read(output[0], buffer, sizeof buffer)) > 0;) {
        written.append(buffer, size_t(count));
    }
    ::close(input[0]);
    ::close(output[0]);

    std::map<int, json> answers;
    std::istringstream stream(written);
    for (std::string line; std::getline(stream, line);) {
        json answer = json::parse(line);
        answers[answer["id"].get<int>()] = answer;
    }
    ASSERT_EQ(answers.size(), 2u);
    json tools = json::array();
    for (const auto& tool : ToolRegistry::tools()) {
        tools.push_back(tool.toJSON());
    }
    EXPECT_EQ(answers[1]["result"]["tools"], tools);
    EXPECT_EQ(answers[2]["result"]["isError"], false);
    EXPECT_EQ(answers[2]["result"]["content"][0]["type"], "text");
}

} // namespace
} // namespace corvane
