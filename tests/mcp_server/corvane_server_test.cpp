/*
 * Tests CorvaneServer, the relay that takes tool calls, sends each one as a LocalControlRequest
 * through a LocalControlClient to the application's socket, and turns the answer or the failure
 * into a CallToolResult. The fixture builds the client and the relay for a socket path in a
 * private /tmp folder. It can also start a LocalControlServer backed by TestApplicationRouter,
 * which records requests and gives set answers. Other application ends take its place: FramePlayer
 * answers with raw frame text to test when the relay keeps payload bytes and when it writes them
 * again, HoldingRouter blocks requests to test cancellation and a full server, and
 * WrittenPayloadRouter answers with a chosen payload text. Relay failures are compared as whole
 * text items, built with sorted keys by failureText.
 */
#include "bridge_models/call_bound.hpp"
#include "e2e/test_application_router.hpp"
#include "local_control/local_control_codec.hpp"
#include "local_control/local_control_server.hpp"
#include "local_control/unix_socket_server.hpp"
#include "mcp_server/corvane_server.hpp"
#include "mcp_server/tool_registry.hpp"
#include "support/captured_log.hpp"
#include "support/full_listen_backlog.hpp"
#include "support/open_files.hpp"
#include "support/temporary_folder.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Upper-case hexadecimal in 8-4-4-4-12 groups; request ids that the relay makes itself must match
// it.
const std::regex uuidPattern("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

/// The structured content as the call result carries it, in parsed form.
json structured(const CallToolResult& result) {
    // structuredContent holds JSON text. Parsing it lets checks look up keys whatever the spelling
    // of the text.
    return json::parse(result.structuredContent);
}

/// The text item as the client reads it from the call result.
std::string textItem(const CallToolResult& result) {
    // Parses the full protocol form of the result and takes the first content item's text, which
    // is itself JSON text.
    return json::parse(result.jsonText())["content"][0]["text"].get<std::string>();
}

/// A relay server whose client points at a socket in a private folder, with a test application end
/// that can be started there.
class CorvaneServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No application is started here; each test starts TestApplicationRouter's server or its
        // own end. The relay is given -1 for its input and output descriptors, and tests on this
        // fixture drive it only through callTool.
        socketPath = root / "app.corvane.Corvane" / "control-v1.sock";
        client = std::make_unique<LocalControlClient>(socketPath);
        server = std::make_unique<CorvaneServer>(*client, -1, -1);
    }
    // Stops the application end before the members are destroyed. The members would otherwise go
    // in reverse declaration order, with the relay and the client destroyed first.
    void TearDown() override { application.reset(); }

    void startApplication() {
        application = std::make_unique<LocalControlServer>(router, socketPath, currentDate);
        application->start();
    }

    CallToolResult call(const std::string& name, std::optional<json> arguments = json::object()) {
        // The default is an empty object; passing nullopt stands for a call that carries no
        // arguments at all.
        return server->callTool(CallToolRequest{name, std::move(arguments)});
    }

    /// The text item a relay failure must show, key by key.
    static std::string failureText(const std::string& code, const std::string& message,
                                   const std::string& operation, const std::string& suggestion,
                                   bool retryable, const std::string& requestId) {
        // Keys appear in sorted order at each level: error (code, message, operation,
        // recoverySuggestion, retryable), then ok, requestId and warnings, with no data key.
        // Values are inserted without escaping, so they must need none.
        return R"({"error":{"code":")" + code + R"(","message":")" + message + R"(","operation":")" +
               operation + R"(","recoverySuggestion":")" + suggestion + R"(","retryable":)" +
               (retryable ? "true" : "false") + R"(},"ok":false,"requestId":")" + requestId +
               R"(","warnings":[]})";
    }

    /// Directly in /tmp, so that the socket path stays short whatever TMPDIR is.
    TemporaryFolder folder{"/tmp"};
    const fs::path& root = folder.path();
    fs::path socketPath;
    // Shared between the application server and the test, so that the test can read the requests
    // the server recorded.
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
    // Checks the request envelope: protocol version 1, a client description that carries this
    // process id, the operation, and the arguments as an object.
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
    // isError is written even when false, the requestId is the one sent, and the text item parses
    // to the same value as the structured content.
    EXPECT_EQ(json::parse(result.jsonText()).at("isError"), false); // written also when false
    EXPECT_EQ(structured(result)["requestId"], sent.requestId.uuidString());
    EXPECT_EQ(structured(result)["data"]["deliveryStatus"], "delivered_to_terminal");
    EXPECT_EQ(structured(result)["warnings"], json::array());
    EXPECT_FALSE(structured(result).contains("error"));
    EXPECT_EQ(json::parse(textItem(result)), structured(result));
}

TEST_F(CorvaneServerTest, ACallWithoutArgumentsSendsAnEmptyObjectAndKeepsTheConnection) {
    startApplication();
    call("terminal_status", std::nullopt);
    call("terminal_list_sessions", json::object());
    ASSERT_EQ(router->requests().size(), 2u);
    EXPECT_TRUE(router->requests()[0].arguments.empty());
    // A call without arguments sends an empty object. Both calls travel over a single accepted
    // connection.
    EXPECT_EQ(testing::acceptedConnectionsAt(socketPath), 1u);
}

TEST_F(CorvaneServerTest, TextItemEscapesSlashesWhileStructuredContentKeepsThemPlain) {
    startApplication();
    CallToolResult result =
        call("terminal_capture_screen", json{{"sessionId", TestApplicationRouter::knownSessionId}});
    std::string escaped =
        std::regex_replace(std::string(TestApplicationRouter::capturePath), std::regex("/"), "\\/");
    // The text item escapes every slash as a backslash and a slash. The regex then looks for any
    // slash not preceded by a backslash. rfind with position 0 tests for a prefix.
    EXPECT_NE(textItem(result).find("\"path\":\"" + escaped + "\""), std::string::npos) << textItem(result);
    EXPECT_FALSE(std::regex_search(textItem(result), std::regex(R"([^\\]/)"))) << "a slash left plain";
    EXPECT_EQ(structured(result)["data"]["path"], TestApplicationRouter::capturePath);
    // Keys come sorted, at the top and inside.
    EXPECT_EQ(textItem(result).rfind(R"({"data":{"capturedAt":)", 0), 0u) << textItem(result);
    // The protocol line keeps the structured content's slashes plain.
    EXPECT_NE(result.jsonText().find(std::string("\"path\":\"") + TestApplicationRouter::capturePath),
              std::string::npos);
}

TEST_F(CorvaneServerTest, FailuresOfTheApplicationPassThroughWithTheErrorFlag) {
    startApplication();
    CallToolResult result =
        call("terminal_focus_session", json{{"sessionId", "00000000-0000-0000-0000-000000000000"}});
    // An application error comes back with its own code and sets isError. A warning alone does not
    // set it.
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(structured(result)["error"]["code"], "SESSION_NOT_FOUND");
    EXPECT_EQ(structured(result)["requestId"], router->requests().back().requestId.uuidString());

    CallToolResult withWarning =
        call("terminal_read_output", json{{"sessionId", TestApplicationRouter::knownSessionId}});
    EXPECT_FALSE(withWarning.isError);
    EXPECT_EQ(structured(withWarning)["warnings"][0]["code"], "OUTPUT_TRUNCATED");
}

TEST_F(CorvaneServerTest, UnknownToolNamesAreFailureAAndNeverReachTheApplication) {
    startApplication();
    // Names that differ only in case, have one letter more, or are empty are refused inside the
    // relay. Each gets a freshly made request id, and none reaches the application.
    for (const char* name : {"Terminal_status", "terminal_statuss", "TERMINAL_SEND_COMMAND", ""}) {
        CallToolResult result = call(name);
        std::string requestId = structured(result).value("requestId", "");
        EXPECT_TRUE(std::regex_match(requestId, uuidPattern)) << requestId;
        EXPECT_EQ(textItem(result), failureText("INVALID_ARGUMENT", "Unknown Corvane tool.", name,
                                                "Use one of the advertised tools.", false, requestId));
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(json::parse(textItem(result)), structured(result));
    }
    EXPECT_TRUE(router->requests().empty());
}

/// An application end played by hand: it answers every request with the text it is given, written
/// as the frame's payload with the request's id in place of `placeholderId` (also in lower case).
class FramePlayer {
public:
    // Text passed to answerWith carries this id; withId puts the real request's id in its place.
    static constexpr std::string_view placeholderId = "0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B";

    // The server is bound in the initialiser list, before the thread starts, so the socket exists
    // once the constructor returns. thread_ is declared last, so every member it uses is ready
    // before it runs.
    explicit FramePlayer(const fs::path& socketPath) : server_(socketPath) {
        thread_ = std::thread([this] { play(); });
    }
    ~FramePlayer() {
        {
            // Setting stopping_ and shutting the current connection under the lock means play
            // cannot register a new connection unseen. stopAccepting then wakes an accept that is
            // blocked, and the join comes last.
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (connection_) {
                connection_->shutdown();
            }
        }
        server_.stopAccepting();
        thread_.join();
    }
    /// The text the next request is answered with.
    void answerWith(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }
    /// The text last answered with, the request's id in place.
    std::string answered() {
        std::lock_guard lock(mutex_);
        return answered_;
    }

private:
    void play() {
        // Accepts a connection, registers it unless stopping, and answers frames until a read or
        // write throws. It then clears connection_ and accepts again, so a relay that reconnects
        // is served by the next round.
        while (true) {
            std::unique_ptr<UnixSocketConnection> connection;
            try {
                connection = server_.acceptConnection();
            } catch (const std::exception&) {
                return; // stopped: the accept failed
            }
            {
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    return;
                }
                // The raw pointer is published so the destructor can shut the connection down. It
                // is cleared before the owning unique_ptr goes out of scope at the end of the
                // round.
                connection_ = connection.get();
            }
            try {
                while (true) {
                    const auto request = LocalControlCodec::decode<LocalControlRequest>(connection->readFrame());
                    std::string text;
                    {
                        std::lock_guard lock(mutex_);
                        // answered_ is stored before the frame is written, so once the relay's
                        // call returns, answered() holds the exact text that was sent.
                        text = withId(text_, request.requestId.uuidString());
                        answered_ = text;
                    }
                    connection->writeFrame(LocalControlCodec::framePayload(text));
                }
            } catch (const std::exception&) {
                // the relay dropped the connection, and connects anew; or the test ends
            }
            std::lock_guard lock(mutex_);
            connection_ = nullptr;
        }
    }
    static std::string withId(std::string text, std::string id) {
        // The first pass replaces the upper-case placeholder with the id as given. The second
        // replaces the lower-case placeholder with the lower-cased id. Each search starts again
        // after the inserted id, so inserted text is not scanned again.
        for (bool lower : {false, true}) {
            std::string from(placeholderId);
            if (lower) {
                std::transform(from.begin(), from.end(), from.begin(), ::tolower);
                std::transform(id.begin(), id.end(), id.begin(), ::tolower);
            }
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + id.size())) {
                text.replace(at, from.size(), id);
            }
        }
        return text;
    }

    UnixSocketServer server_;
    std::mutex mutex_;
    std::string text_;
    std::string answered_;
    UnixSocketConnection* connection_ = nullptr; ///< the connection being served
    bool stopping_ = false;
    std::thread thread_;
};

TEST_F(CorvaneServerTest, EveryValidFrameIsAnsweredAsItsParsedFormIsWhateverItsSpelling) {
    FramePlayer application(socketPath);
    const std::string id = R"("requestId":"0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B")";
    const std::string rest = R"("ok":true,)" + id + R"(,"warnings":[]})";
    const std::string error =
        R"("error":{"code":"SESSION_NOT_FOUND","message":"Session not found.","operation":"terminal_focus_session",)"
        R"("recoverySuggestion":"Call terminal_list_sessions and retry.","retryable":false},)";
    const std::string warning =
        R"({"code":"OUTPUT_TRUNCATED","message":"Output was truncated.","operation":"terminal_read_output",)"
        R"("recoverySuggestion":"Ask for fewer characters.","retryable":false})";
    const std::string rich =
        R"({"a":[1,-2,2.5,1e+20,1e-05,-9223372036854775808,true,false,null],"b":"a/b \\/ \"q\" \n\t\u0001 é☃𝄞",)"
        R"("c":{"":{},"z":[],"é":"/"}})";
    /// How the relay takes a frame: its payload kept as the frame's own bytes, its payload written
    /// again, no payload, or refused as no response at all.
    enum Taken { kept, rewritten, none, notAResponse };
    struct FrameCase {
        std::string text;
        Taken taken;
    };
    // Where a key repeats, the last value decides: "data":{"a":1} followed by "data":null gives no
    // payload. Nesting 511 brackets deep is accepted, while 512 is refused, both in data and under
    // an unknown key.
    const std::vector<FrameCase> cases = {
        // As the application writes it.
        {R"({"data":)" + rich + "," + rest, kept},
        {R"({"data":{"path":"/tmp/x.png"},)" + error + R"("ok":false,)" + id + R"(,"warnings":[)" + warning +
             "]}",
         kept},
        {R"({"data":{},"ok":true,)" + id + R"(,"warnings":[)" + warning + "," + warning + "]}", kept},
        {R"({"data":"/",)" + rest, kept},
        {R"({"data":[],)" + rest, kept},
        {R"({"data":0,)" + rest, kept},
        // The rest written otherwise, in any order and spacing: the payload still kept.
        {R"({"data":{"a":1},"warnings":[],"ok":true,)" + id + "}", kept},
        {R"({"data":{"a":1},"ok":true,"requestId":"0f8e2a4c-1b2d-4e5f-8a9b-0c1d2e3f4a5b","warnings":[]})",
         kept},
        {R"({"data":{"a":1}, "ok" : true ,)" + id + R"(,"warnings":[] } )", kept},
        {R"({"data":{"a":1},"ok":true,"other":[1,{"x":2}],)" + id + R"(,"warnings":[]})", kept},
        {R"({"ok":true,"data":{"a":1},)" + id + R"(,"warnings":[]})", kept},
        {R"({"warnings":[],)" + id + R"(,"ok":true,"data":{"a":1}})", kept},
        {R"( {"data":{"a":1},)" + rest, kept},
        {R"({"data":{"a":1},"data":{"b":2},)" + rest, kept},
        {R"({"data":{"a":1},"ok":true,"data":{"b":2},)" + id + R"(,"warnings":[]})", kept},
        {R"({"d\u0061ta":{"a":1},)" + rest, kept},
        // A payload written otherwise: written again as the relay writes it.
        {R"({"data":{"b":1,"a":2},)" + rest, rewritten},
        {R"({"data":{"a":1,"a":2},)" + rest, rewritten},
        {R"({"data":{"a": 1},)" + rest, rewritten},
        {R"({"data":[7.0,-0,1E+20,18446744073709551615,"\/\u00e9"],)" + rest, rewritten},
        {R"({"data":{"firstSeenAt":818857165.0,"lastSeenAt":818857165.12345671},)" + rest, rewritten},
        {R"({"ok":true,"data":{"b":1,"a":2},)" + id + R"(,"warnings":[]})", rewritten},
        // No payload.
        {"{" + rest, none},
        {R"({"data":null,)" + rest, none},
        {R"({"data":{"a":1},"data":null,)" + rest, none},
        // Not a response: the same failure either way.
        {R"({"data":{"a":1},)" + id + R"(,"warnings":[]})", notAResponse},
        {R"({"data":{"a":1},"ok":"yes",)" + id + R"(,"warnings":[]})", notAResponse},
        {R"({"data":{"a":1},"ok":true,"requestId":"nope","warnings":[]})", notAResponse},
        {R"({"data":{"a":1},"ok":true,)" + id + R"(,"warnings":{}})", notAResponse},
        {R"({"data":{"a":1},"ok":true,)" + id + R"(,"warnings":[],"error":5})", notAResponse},
        {R"({"data":{"a":1},)" + rest + "x", notAResponse},
        {R"({"data":{"a":1},)" + rest + "}", notAResponse},
        {R"({"data":{"a":1},)" + rest.substr(0, rest.size() - 1), notAResponse},
        {R"({"data":{"a":1})" + rest, notAResponse},
        {R"({"data":"/")" + rest, notAResponse},
        {R"({"data":{"a":1}})", notAResponse},
        {R"({"data":{"a":1})", notAResponse},
        {R"({"data":{"a":1})", notAResponse},
        {R"({"data":{"a":1},,)" + rest, notAResponse},
        {R"({"data":{"a":1} x)", notAResponse},
        {R"({"data":)", notAResponse},
        {R"({"data":{"a":[)" + std::string(600, '[') + std::string(600, ']') + "]}," + rest, notAResponse},
        {R"({"data":)" + std::string(511, '[') + std::string(511, ']') + "," + rest, kept},
        {R"({"data":)" + std::string(512, '[') + std::string(512, ']') + "," + rest, notAResponse},
        {R"({"data":{"a":1},"ok":true,"x":)" + std::string(512, '[') + std::string(512, ']') + "," + id +
             R"(,"warnings":[]})",
         notAResponse},
        {R"({"data":{"a":1},"ok":true,"x":)" + std::string(511, '[') + std::string(511, ']') + "," + id +
             R"(,"warnings":[]})",
         kept},
    };
    for (const auto& [caseText, taken] : cases) {
        application.answerWith(caseText);
        // Each case gives the answer text, makes one call, then takes the exact text the player
        // sent, with the real id in place.
        const CallToolResult relayed = call("terminal_status");
        const std::string text = application.answered();
        // The frame parsed whole, its payload written again from the parsed value.
        std::optional<LocalControlResponse> parsed;
        try {
            // The test parses the frame itself, independently of the relay; text that does not
            // parse leaves parsed empty.
            parsed = decodeJSON<LocalControlResponse>(parseJSONText(text));
        } catch (const std::exception&) {
        }
        // The relay's "did not answer" failure is how a refused frame shows.
        const bool unanswered = relayed.isError && structured(relayed)["error"]["message"] ==
                                                       "Corvane app did not answer the request.";
        if (taken == notAResponse) {
            EXPECT_TRUE(unanswered) << text;
            // The test's own parser must also reject a refused frame, unless the frame holds a run
            // of 512 brackets, which the relay refuses even where that parser accepts it.
            EXPECT_FALSE(parsed && text.find(std::string(512, '[')) == std::string::npos) << text;
            continue;
        }
        ASSERT_FALSE(unanswered) << text;
        ASSERT_TRUE(parsed) << text;
        // Whatever the spelling of the frame, the structured content equals the parsed response
        // written out again, and isError is the opposite of ok.
        EXPECT_EQ(relayed.structuredContent, parsed->jsonText()) << text;
        EXPECT_EQ(relayed.isError, !parsed->ok) << text;
        const LocalControlResponse read = LocalControlResponse::fromJSONText(text);
        EXPECT_EQ(read.data.has_value(), taken != none) << text;
        if (read.data) {
            // A kept payload is the frame's own bytes; a rewritten one is not to be found there.
            EXPECT_EQ(text.find(read.data->text) != std::string::npos, taken == kept) << text;
        }
    }
}

/// A listing of `tabs` tabs as the application writes one, large for many tabs.
json listingPayload(int tabs) {
    json sessions = json::array();
    // Each tab adds a non-ASCII title, a tty, busy on every seventh tab, a fractional date, and a
    // window index that rises every ten tabs. Four hundred tabs make a large frame.
    for (int tab = 0; tab < tabs; ++tab) {
        sessions.push_back({{"sessionId", TestApplicationRouter::knownSessionId},
                            {"title", "bash — ~/src/project-" + std::to_string(tab) + " — 80×24"},
                            {"tty", "/dev/pts/" + std::to_string(tab)},
                            {"busy", tab % 7 == 0},
                            {"firstSeenAt", 787000000.5 + tab},
                            {"windowIndex", tab / 10 + 1}});
    }
    return json{{"sessions", std::move(sessions)}};
}

TEST_F(CorvaneServerTest, EveryFrameIsAnsweredWithTheBytesItsReadResponseWrittenAgainGives) {
    FramePlayer application(socketPath);
    const UUID placeholder = *UUID::parse(FramePlayer::placeholderId);
    const StructuredError notFound(ErrorCode::sessionNotFound, "Session \"7\" not found.",
                                   "terminal_focus_session",
                                   SessionReference(placeholder, "make /tmp\x01 é☃", "/dev/pts/3"), false,
                                   "Call terminal_list_sessions and retry.");
    const StructuredError truncated(ErrorCode::outputTruncated, "Output was truncated.",
                                    "terminal_read_output", std::nullopt, false, "Ask for fewer characters.");
    /// A response as the application writes it.
    const auto written = [&](bool ok, std::optional<json> data, std::vector<StructuredError> warnings,
                             std::optional<StructuredError> error) {
        LocalControlResponse response;
        response.requestId = placeholder;
        response.ok = ok;
        if (data) {
            response.data.emplace(std::move(*data));
        }
        response.warnings = std::move(warnings);
        response.error = std::move(error);
        return response.jsonText();
    };
    /// `text` with its first `from` replaced by `to`.
    const auto edited = [](std::string text, const std::string& from, const std::string& to) {
        // When `from` is missing, the text is returned unchanged and a failure is recorded, so a
        // case that no longer edits anything is caught.
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const json rich = json::parse(
        R"({"a":[1,-2,2.5,1e20,1e-5,-9223372036854775808,true,false,null],"b":"a/b \"q\" \n\t\u0001 é☃𝄞",)"
        R"("c":{"":{},"z":[],"é":"/"}})");
    const std::string okRich = written(true, rich, {truncated}, std::nullopt);
    const std::string failed = written(false, std::nullopt, {}, notFound);
    const std::string failedWithData =
        written(false, json{{"path", "/tmp/x.png"}}, {truncated, truncated}, notFound);
    const std::string bare = written(true, std::nullopt, {}, std::nullopt);
    const std::string large = written(true, listingPayload(400), {}, std::nullopt);
    std::string longText;
    // Makes about 300000 bytes of text with quotes, tabs, backslashes, slashes, non-ASCII
    // characters and an escape byte.
    while (longText.size() < 300000) {
        longText += "line \"quoted\"\twith \\ and /slashes/ é \x1b[0m\n";
    }
    const std::string largeText = written(true, json{{"text", longText}}, {truncated}, std::nullopt);
    const std::string id = R"("requestId":")" + std::string(FramePlayer::placeholderId) + "\"";
    struct FrameCase {
        std::string text;
        bool asItStands; // in the writer's form, so passed on as the frame's own bytes
    };
    const std::vector<FrameCase> cases = {
        // As the application writes them.
        {okRich, true},
        {failed, true},
        {failedWithData, true},
        {bare, true},
        {written(true, json("/"), {}, std::nullopt), true},
        {written(true, json(0), {}, std::nullopt), true},
        {written(true, json::array(), {}, std::nullopt), true},
        {written(true, json::object(), {truncated}, std::nullopt), true},
        {large, true},
        {largeText, true},
        // Keys in another order.
        {edited(bare, R"("ok":true,)" + id, id + R"(,"ok":true)"), false},
        {edited(okRich, R"({"data":)", R"({"ok":true,"data":)"), false},
        {edited(failed, R"({"error":)", R"({"warnings":[],"error":)"), false},
        {edited(large, R"("ok":true,)", R"("warnings":[],"ok":true,)"), false},
        // Spaces.
        {" " + okRich, false},
        {okRich + "\n", false},
        {edited(failed, R"("ok":false)", R"("ok" : false)"), false},
        {edited(large, R"(},"ok":true)", R"(}, "ok":true)"), false},
        {edited(large, R"({"data":{)", R"({"data": {)"), false},
        {edited(largeText, R"("warnings":[)", R"("warnings":[ )"), false},
        // Escapes the writer does not write, in the envelope and in the payload.
        {edited(failed, "not found.", R"(not found\u002e)"), false},
        {edited(failed, "terminal_focus_session", R"(terminal_focus_session\/x)"), false},
        {edited(failed, R"(\u0001)", R"(\u0001\u007f)"), false},
        {edited(failed, "é", R"(\u00e9)"), false},
        {edited(okRich, R"({"data":)", R"({"d\u0061ta":)"), false},
        {edited(okRich, R"("b":")", R"("\u0062":")"), false},
        {edited(largeText, "/slashes/", R"(\/slashes\/)"), false},
        {edited(largeText, R"(\t)", R"(\u0009)"), false},
        // Numbers spelled otherwise.
        {edited(okRich, "2.5", "2.50"), false},
        {edited(okRich, "1e+20", "1E20"), false},
        {edited(okRich, "[1,", "[1.0,"), false},
        {edited(okRich, "[1,", "[-0,"), false},
        {edited(large, "787000000.5", "7.870000005e8"), false},
        {edited(large, R"("windowIndex":1})", R"("windowIndex":1.0})"), false},
        // The same response with keys it does not need, or written twice.
        {edited(bare, R"({"ok")", R"({"data":null,"ok")"), false},
        {edited(bare, R"({"ok")", R"({"error":null,"ok")"), false},
        {edited(failed, R"("retryable":false)", R"("retryable":false,"session":null)"), false},
        {edited(bare, R"({"ok")", R"({"other":[1,{"x":2}],"ok")"), false},
        {edited(okRich, R"({"data":)", R"({"data":[],"data":)"), false},
        {edited(bare, R"("ok":true)", R"("ok":false,"ok":true)"), false},
        {edited(failed, R"("tty":"/dev/pts/3")", R"("tty":"/dev/pts/3","extra":1)"), false},
        // A request id in lower case.
        {edited(large, "0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B", "0f8e2a4c-1b2d-4e5f-8a9b-0c1d2e3f4a5b"),
         false},
    };
    for (const auto& [caseText, asItStands] : cases) {
        application.answerWith(caseText);
        const CallToolResult relayed = call("terminal_status");
        const std::string text = application.answered();
        SCOPED_TRACE(text.substr(0, 300));
        // As the relay answered before it passed frames on: read whole, then written again.
        const LocalControlResponse read = LocalControlResponse::fromJSONText(text);
        // This is the answer the relay would give by reading the frame whole and writing it again,
        // with isError set to the opposite of ok.
        const std::string before = CallToolResult{read.jsonText(), !read.ok}.jsonText();
        EXPECT_EQ(relayed.jsonText(), before);
        // The structured content is the frame's own text exactly when the frame was already in the
        // writer's form.
        EXPECT_EQ(relayed.structuredContent == text, asItStands);
    }
}

TEST_F(CorvaneServerTest, AWrittenPayloadIsTheFramesOwnTextAndTheResultReadsAsParsed) {
    FramePlayer application(socketPath);
    LocalControlResponse response;
    response.requestId = *UUID::parse(FramePlayer::placeholderId);
    response.ok = true;
    response.data.emplace(json{{"sessions", json::array({json{{"tty", "/dev/pts/3"}, {"busy", false}}})}});
    application.answerWith(response.jsonText());
    CallToolResult result = call("terminal_list_sessions");
    const std::string text = application.answered();
    // The relay chose a new request id, so it is copied from the frame before the whole response
    // is compared.
    response.requestId = LocalControlResponse::fromJSONText(text).requestId;
    EXPECT_EQ(LocalControlResponse::fromJSONText(text), response);

    // The structured content is the frame's text byte for byte, while the text item escapes
    // slashes.
    EXPECT_EQ(result.structuredContent, text);
    EXPECT_EQ(textItem(result), R"({"data":{"sessions":[{"busy":false,"tty":"\/dev\/pts\/3"}]},"ok":true,)"
                                R"("requestId":")" + response.requestId.uuidString() + R"(","warnings":[]})");
    EXPECT_EQ(structured(result), json::parse(response.jsonText()));
}

TEST_F(CorvaneServerTest, ArgumentsReachTheApplicationWithNumbersReadAsFreeFormValues) {
    startApplication();
    call("terminal_read_output",
         json::parse(R"({"maxCharacters":7.0,"n":[1e2,2.5,-0.0],"big":18446744073709551615,"s":"a\/b \u00e9"})"));
    ASSERT_EQ(router->requests().size(), 1u);
    // Numbers arrive as plain values: 7.0 becomes 7, 1e2 becomes 100, -0.0 becomes 0, and
    // 18446744073709551615 becomes the double 1.8446744073709552e+19. The escapes for a slash and
    // for é are decoded.
    EXPECT_EQ(jsonText(router->requests()[0].arguments),
              R"({"big":1.8446744073709552e+19,"maxCharacters":7,"n":[100,2.5,0],"s":"a/b é"})");
}

TEST_F(CorvaneServerTest, ArgumentsThatAreNoObjectAreFailureB) {
    startApplication();
    // Arrays, strings, numbers and booleans given as arguments are refused inside the relay and
    // never forwarded.
    for (const json& arguments : {json::array({1, 2}), json("sessionId"), json(5), json(true)}) {
        CallToolResult result = call("terminal_send_key", arguments);
        std::string requestId = structured(result).value("requestId", "");
        EXPECT_TRUE(std::regex_match(requestId, uuidPattern));
        EXPECT_EQ(textItem(result),
                  failureText("INVALID_ARGUMENT", "Tool arguments are invalid.", "terminal_send_key",
                              "Use the advertised input schema.", false, requestId));
        EXPECT_TRUE(result.isError);
    }
    EXPECT_TRUE(router->requests().empty());
}

TEST_F(CorvaneServerTest, WithoutTheApplicationEveryCallIsFailureCAndTheNextCallTriesAgain) {
    CallToolResult first = call("terminal_status");
    CallToolResult second = call("terminal_status");
    // Each failed call gets its own request id and is marked retryable. Once the application
    // starts, the next call succeeds with the same relay.
    for (const CallToolResult* result : {&first, &second}) {
        std::string requestId = structured(*result).value("requestId", "");
        EXPECT_TRUE(std::regex_match(requestId, uuidPattern));
        EXPECT_EQ(textItem(*result),
                  failureText("BRIDGE_UNAVAILABLE", "Corvane app is unavailable.", "terminal_status",
                              "Open Corvane.app and retry.", true, requestId));
        EXPECT_TRUE(result->isError);
    }
    EXPECT_NE(structured(first)["requestId"], structured(second)["requestId"]);

    startApplication();
    EXPECT_FALSE(call("terminal_status").isError);
}

TEST_F(CorvaneServerTest, AfterTheApplicationRestartsTheFirstCallIsAnswered) {
    startApplication();
    EXPECT_FALSE(call("terminal_status").isError);
    // The first call after each of 10 restarts must succeed. Together with the call before the
    // loop, that makes 11 requests, so no call is lost to a stale connection.
    for (int restart = 0; restart < 10; ++restart) {
        application.reset();
        startApplication();
        const CallToolResult result = call("terminal_status");
        EXPECT_FALSE(result.isError) << restart << ": " << result.structuredContent;
    }
    EXPECT_EQ(router->requests().size(), 11u);
}

TEST_F(CorvaneServerTest, AConnectionLostMidCallIsAnsweredAsUnansweredWithTheRequestIdTheApplicationSaw) {
    startApplication();
    // The application receives the send-key request and then closes the connection. The failure
    // carries the id the application saw and is not retryable, and the next call connects afresh.
    router->dropConnectionOn(ToolName::sendKey);
    CallToolResult result =
        call("terminal_send_key", json{{"sessionId", TestApplicationRouter::knownSessionId}});
    ASSERT_EQ(router->requests().size(), 1u);
    std::string requestId = router->requests().front().requestId.uuidString();
    // The application had the request and may have run it: not to be retried blindly.
    EXPECT_EQ(
        textItem(result),
        failureText("BRIDGE_UNAVAILABLE", "Corvane app did not answer the request.", "terminal_send_key",
                    "The request may have run: check the terminal before trying again.", false, requestId));
    EXPECT_FALSE(call("terminal_status").isError);
}

/// An application end that holds every request until released, as a stopped application does.
class HoldingRouter : public LocalControlRouting {
public:
    LocalControlResponse route(const LocalControlRequest& request, const CallBound&) override {
        // Records the id and wakes any waiter, then blocks until release. The connection serving
        // the request stays busy the whole time.
        std::unique_lock lock(mutex_);
        held_.push_back(request.requestId);
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        LocalControlResponse response;
        response.requestId = request.requestId;
        response.ok = true;
        return response;
    }
    /// The id of the first request held, once one is; none after `patience`.
    std::optional<UUID> waitForRequest() {
        std::unique_lock lock(mutex_);
        // wait_for with a predicate returns false if the time runs out before a request is held.
        if (!changed_.wait_for(lock, patience, [this] { return !held_.empty(); })) {
            return std::nullopt;
        }
        return held_.front();
    }
    /// True once `count` requests are held.
    bool waitForRequests(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return held_.size() >= count; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    static constexpr auto patience = std::chrono::seconds(30);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<UUID> held_;
    bool released_ = false;
};

TEST_F(CorvaneServerTest, ACallGivenUpOnWhileTheApplicationHoldsItIsAnsweredAsOneThatMayHaveRun) {
    auto holding = std::make_shared<HoldingRouter>();
    application = std::make_unique<LocalControlServer>(holding, socketPath, currentDate);
    application->start();
    auto cancellation = std::make_shared<RequestCancellation>();
    auto answer = std::async(std::launch::async, [&] {
        return server->callTool(CallToolRequest{
            "terminal_send_command",
            json{{"sessionId", TestApplicationRouter::knownSessionId}, {"command", "make install"}},
            cancellation});
    });
    const std::optional<UUID> held = holding->waitForRequest();
    // The relay gives up on it, as it does on a call still open when its input has ended.
    cancellation->cancel();
    // The wait is bounded by patience. release comes before the assertions, so the application's
    // workers can finish even when a check fails.
    const bool answered = answer.wait_for(HoldingRouter::patience) == std::future_status::ready;
    holding->release();
    ASSERT_TRUE(held);
    ASSERT_TRUE(answered);
    EXPECT_EQ(textItem(answer.get()),
              failureText("BRIDGE_UNAVAILABLE", "Corvane app did not answer the request.",
                          "terminal_send_command",
                          "The request may have run: check the terminal before trying again.", false,
                          held->uuidString()));
}

TEST_F(CorvaneServerTest, ACallTheApplicationHasNoRoomForIsAnsweredAsNotSent) {
    auto holding = std::make_shared<HoldingRouter>();
    application = std::make_unique<LocalControlServer>(holding, socketPath, currentDate);
    application->start();
    // Every place taken by a connection in the middle of a request.
    std::vector<std::unique_ptr<LocalControlClient>> busy;
    std::vector<std::future<LocalControlResponse>> held;
    // Opens maximumOpenConnections clients, each with a request held in the application. The next
    // call finds no room, is never delivered, and must be answered as unavailable and retryable.
    for (std::size_t index = 0; index < LocalControlServer::maximumOpenConnections; ++index) {
        busy.push_back(std::make_unique<LocalControlClient>(socketPath));
        LocalControlRequest request;
        request.requestId = UUID::random();
        held.push_back(
            std::async(std::launch::async, [&relay = *busy.back(), request] { return relay.send(request); }));
    }
    const bool everyPlaceTaken = holding->waitForRequests(LocalControlServer::maximumOpenConnections);
    // The call is made only when every place is taken. Otherwise an empty result stands, and the
    // assertion below reports the failure.
    const CallToolResult result =
        everyPlaceTaken ? call("terminal_send_command",
                               json{{"sessionId", TestApplicationRouter::knownSessionId}, {"command", "ls"}})
                        : CallToolResult{};
    holding->release();
    for (auto& answer : held) {
        EXPECT_TRUE(answer.get().ok);
    }
    ASSERT_TRUE(everyPlaceTaken);
    const std::string requestId = structured(result).value("requestId", "");
    EXPECT_EQ(textItem(result), failureText("BRIDGE_UNAVAILABLE", "Corvane app is unavailable.",
                                            "terminal_send_command", "Open Corvane.app and retry.", true,
                                            requestId));
}

/// An application end that answers with a payload text of its choosing, as another build of the
/// application may write it.
class WrittenPayloadRouter : public LocalControlRouting {
public:
    explicit WrittenPayloadRouter(std::string payload) : payload_(std::move(payload)) {}
    LocalControlResponse route(const LocalControlRequest& request, const CallBound&) override {
        LocalControlResponse response;
        response.requestId = request.requestId;
        response.ok = true;
        response.data = WrittenJSON::fromWrittenText(payload_);
        return response;
    }

private:
    std::string payload_;
};

TEST_F(CorvaneServerTest, APayloadWrittenOtherwiseIsAnsweredWrittenAsTheRelayWritesIt) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
        // A whole date as an older writer wrote it, and one with a digit more than it needs.
        {R"({"firstSeenAt":818857165.0})", R"({"firstSeenAt":818857165})"},
        {R"({"deliveredAt":818857165.12345671})", R"({"deliveredAt":818857165.1234567})"},
        {R"({"a" : [1, 2.50]})", R"({"a":[1,2.5]})"},
    };
    for (const auto& [payload, written] : cases) {
        application = std::make_unique<LocalControlServer>(std::make_shared<WrittenPayloadRouter>(payload),
                                                           socketPath, currentDate);
        application->start();
        // The relay is reset first because it holds a reference to the client that is about to be
        // replaced.
        server.reset();
        client = std::make_unique<LocalControlClient>(socketPath); // connects to this application
        server = std::make_unique<CorvaneServer>(*client, -1, -1);
        CallToolResult result = call("terminal_status");
        EXPECT_FALSE(result.isError) << payload;
        // rfind with position 0 checks that the structured content begins with the payload in the
        // relay's own form.
        EXPECT_EQ(result.structuredContent.rfind(R"({"data":)" + written + ",", 0), 0u)
            << payload << "\n"
            << result.structuredContent;
        application.reset();
    }
}

/// Every line written to `descriptor` so far, without waiting for more.
std::vector<json> linesWrittenTo(int descriptor) {
    std::string written;
    char buffer[65536];
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    // Reading is non-blocking, so the loop stops once the pipe is empty instead of waiting. Each
    // line of the output is one JSON answer.
    for (ssize_t count; (count = ::read(descriptor, buffer, sizeof buffer)) > 0;) {
        written.append(buffer, size_t(count));
    }
    std::vector<json> lines;
    std::istringstream stream(written);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(json::parse(line));
    }
    return lines;
}

TEST_F(CorvaneServerTest, WithTheApplicationStoppedAndItsBacklogFullEveryCallReadIsAnsweredAsNotSent) {
    // The application listens and accepts nothing; every connect waits for room in its backlog.
    auto stopped = std::make_unique<UnixSocketServer>(socketPath);
    testing::FullListenBacklog backlog(socketPath);
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    auto piped =
        std::make_unique<CorvaneServer>(*client, input[0], output[1], std::chrono::milliseconds(300));
    constexpr int calls = 40;
    std::string lines;
    for (int id = 1; id <= calls; ++id) {
        lines += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                 R"(,"method":"tools/call","params":{"name":"terminal_status"}})" + "\n";
    }
    ASSERT_EQ(::write(input[1], lines.data(), lines.size()), ssize_t(lines.size()));
    ::close(input[1]);
    auto serving = std::async(std::launch::async, [&] { piped->run(); });
    const bool ended = serving.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // What the client had when the relay ended, or gave up waiting.
    const std::vector<json> answers = linesWrittenTo(output[0]);
    stopped.reset(); // ends any connect still waiting, so that the relay's workers can end
    serving.get();
    piped.reset();
    ::close(output[1]);
    ::close(input[0]);
    ::close(output[0]);
    EXPECT_TRUE(ended) << "the relay went on after its limit";
    ASSERT_EQ(answers.size(), std::size_t(calls));
    std::set<int> ids;
    for (const json& answer : answers) {
        ids.insert(answer.at("id").get<int>());
        const json& content = answer["result"]["structuredContent"];
        EXPECT_EQ(content["error"]["code"], "BRIDGE_UNAVAILABLE") << answer;
        EXPECT_EQ(content["error"]["retryable"], true) << answer;
    }
    EXPECT_EQ(ids.size(), std::size_t(calls));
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
    // run reads newline-separated requests until the input reaches end of stream, which closing
    // input[1] causes. Closing output[1] afterwards lets the read loop below reach end of stream.
    piped.run();
    ::close(output[1]);
    std::string written;
    char buffer[65536];
    for (ssize_t count; (count = ::read(output[0], buffer, sizeof buffer)) > 0;) {
        written.append(buffer, size_t(count));
    }
    ::close(input[0]);
    ::close(output[0]);

    // Answers are keyed by id, since their order is not checked.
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
