#include "mcp_server/mcp_server.hpp"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class MCPServerTest : public ::testing::Test {
protected:
    MCPServerTest() : server({"corvane-relay-bridge", "1.0.3"}) {
        server.setListToolsHandler([] {
            return std::vector<ToolDefinition>{
                {"echo", "Echo", "Says it back.", json::object(), json::object(), {}}};
        });
        server.setCallToolHandler([](const CallToolRequest& call) {
            if (call.name == "explode") {
                throw std::runtime_error("handler failed");
            }
            json arguments = call.arguments.value_or(json("absent"));
            return CallToolResult{call.name, {{"arguments", arguments}, {"path", "/tmp/a"}}, false};
        });
    }

    json answer(const std::string& line) {
        auto reply = server.answer(line);
        EXPECT_TRUE(reply.has_value()) << line;
        return reply.value_or(json());
    }

    MCPServer server;
};

TEST_F(MCPServerTest, InitializeNegotiatesTheProtocolRevision) {
    struct Case {
        const char* requested;
        const char* answered;
    };
    for (const Case& c : {Case{"2025-11-25", "2025-11-25"}, Case{"2025-06-18", "2025-06-18"},
                          Case{"2025-03-26", "2025-03-26"}, Case{"2024-11-05", "2024-11-05"},
                          Case{"2024-10-07", "2025-11-25"}, Case{"1999-01-01", "2025-11-25"}}) {
        json request = {{"jsonrpc", "2.0"},
                        {"id", 1},
                        {"method", "initialize"},
                        {"params",
                         {{"protocolVersion", c.requested},
                          {"capabilities", json::object()},
                          {"clientInfo", {{"name", "t"}, {"version", "1"}}}}}};
        json expected = {{"jsonrpc", "2.0"},
                         {"id", 1},
                         {"result",
                          {{"protocolVersion", c.answered},
                           {"capabilities", {{"tools", {{"listChanged", false}}}}},
                           {"serverInfo", {{"name", "corvane-relay-bridge"}, {"version", "1.0.3"}}}}}};
        EXPECT_EQ(answer(request.dump()), expected) << c.requested;
    }
}

TEST_F(MCPServerTest, AnswersPingListAndCallWithTheRequestId) {
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":"p-1","method":"ping"})"),
              json::parse(R"({"jsonrpc":"2.0","id":"p-1","result":{}})"));

    json list = answer(R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"cursor":"x"}})");
    EXPECT_EQ(list["id"], 2);
    ASSERT_EQ(list["result"]["tools"].size(), 1u);
    EXPECT_FALSE(list["result"].contains("nextCursor"));

    json call = answer(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo"}})");
    EXPECT_EQ(call["result"]["structuredContent"]["arguments"], "absent");
    EXPECT_EQ(call["result"]["isError"], false);
    json withArguments = answer(
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"echo","arguments":{"a":1}}})");
    EXPECT_EQ(withArguments["result"]["structuredContent"]["arguments"], json({{"a", 1}}));
    json nullArguments =
        answer(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"echo","arguments":null}})");
    EXPECT_EQ(nullArguments["result"]["structuredContent"]["arguments"], "absent");
}

TEST_F(MCPServerTest, AnswersBrokenMessagesWithJSONRPCErrors) {
    struct Case {
        const char* line;
        int code;
        json id; // null: the answer carries no id at all
    };
    const Case cases[] = {
        {"{not json", -32700, nullptr},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"} trailing", -32700, nullptr},
        {"\"\xff\"", -32700, nullptr},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", -32600, nullptr},
        {"[]", -32600, nullptr},
        {"42", -32600, nullptr},
        {R"({"jsonrpc":"1.0","id":7,"method":"ping"})", -32600, 7},
        {R"({"id":7,"method":"ping"})", -32600, 7},
        {R"({"jsonrpc":"2.0","id":7,"method":12})", -32600, 7},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", -32600, nullptr},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", -32600, nullptr},
        {R"({"jsonrpc":"2.0","id":8})", -32600, 8},
        {R"({"jsonrpc":"2.0","id":9,"method":"resources/list"})", -32601, 9},
        {R"({"jsonrpc":"2.0","id":"s","method":"prompts/get","params":{}})", -32601, "s"},
        {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":[1]})", -32602, 10},
        {R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{}})", -32602, 11},
        {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":3}})", -32602, 12},
        {R"({"jsonrpc":"2.0","id":13,"method":"initialize","params":{}})", -32602, 13},
        {R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"name":"explode"}})", -32603, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        json reply = answer(c.line);
        EXPECT_EQ(reply["jsonrpc"], "2.0");
        EXPECT_EQ(reply["error"]["code"], c.code);
        EXPECT_TRUE(reply["error"]["message"].is_string());
        EXPECT_FALSE(reply.contains("result"));
        if (c.id.is_null()) {
            EXPECT_FALSE(reply.contains("id")) << reply.dump();
        } else {
            EXPECT_EQ(reply["id"], c.id);
        }
    }
}

TEST_F(MCPServerTest, NeverAnswersNotificationsResponsesOrBlankLines) {
    for (const char* line : {
             R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
             R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})",
             R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"explode"}})",
             R"({"jsonrpc":"2.0","method":"no/such/thing"})",
             R"({"jsonrpc":"2.0","id":4,"result":{}})",
             R"({"jsonrpc":"2.0","id":5,"error":{"code":1,"message":"x"}})",
             "",
             "   ",
         }) {
        EXPECT_FALSE(server.answer(line).has_value()) << line;
    }
}

TEST_F(MCPServerTest, RejectsNestingTooDeepToTakeApartSafely) {
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    json reply = answer(deep);
    EXPECT_EQ(reply["error"]["code"], -32700);
    // Brackets inside strings do not count.
    std::string quoted =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"s":")" +
        std::string(5000, '[') + "\"}}}";
    EXPECT_EQ(answer(quoted)["result"]["structuredContent"]["arguments"]["s"].get<std::string>().size(),
              5000u);
}

TEST_F(MCPServerTest, LoneSurrogateEscapesReadAsReplacementCharacters) {
    struct Case {
        const char* escaped; // the string's JSON text, quotes left out
        const char* read;    // what the handler receives, as UTF-8
    };
    const Case cases[] = {
        {R"(x\ud800y)", "x\uFFFDy"},
        {R"(x\uDC00y)", "x\uFFFDy"},
        {R"(\ud800)", "\uFFFD"},
        {R"(\ud83d\ude00)", "\U0001F600"},             // a proper pair is left alone
        {R"(\ud83d\ud83d\ude00)", "\uFFFD\U0001F600"}, // a high one before a proper pair
        {R"(\ude00\ud83d)", "\uFFFD\uFFFD"},           // the wrong order is two lone ones
        {R"(\ud800\n)", "\uFFFD\n"},
        {R"(\\ud800)", "\\ud800"}, // an escaped backslash, then plain text
        {R"(\u00e9)", "\u00E9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        std::string line =
            R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"echo","arguments":{"s":")" +
            std::string(c.escaped) + R"("}}})";
        json reply = answer(line);
        EXPECT_EQ(reply["id"], 7);
        EXPECT_EQ(reply["result"]["structuredContent"]["arguments"]["s"], c.read);
    }
    // In a key, too, and the rest of the line is kept as it was.
    json reply = answer(
        R"({"jsonrpc":"2.0","id":"\ud800","method":"tools/call","params":{"name":"echo","arguments":{"k\udfff":"/"}}})");
    EXPECT_EQ(reply["id"], "\uFFFD");
    EXPECT_EQ(reply["result"]["structuredContent"]["arguments"], json({{"k\uFFFD", "/"}}));
    // A broken escape stays a parse error.
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"s":"\ud80"}})")["error"]["code"],
              -32700);
}

TEST(MCPServerSerializeTest, WritesOneLineWithSortedKeysPlainSlashesAndEscapedControls) {
    json message = {{"z", 1}, {"a", "/tmp/x\n\t\x01"}, {"m", "é"}};
    EXPECT_EQ(MCPServer::serialize(message), "{\"a\":\"/tmp/x\\n\\t\\u0001\",\"m\":\"é\",\"z\":1}");
}

/// A pair of pipes standing in for the relay's standard input and output.
class Pipes {
public:
    Pipes() {
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
    }
    ~Pipes() {
        for (int descriptor : {input[0], input[1], output[0], output[1]}) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
    }
    void send(const std::string& text) {
        ASSERT_EQ(::write(input[1], text.data(), text.size()), ssize_t(text.size()));
    }
    void closeInput() {
        ::close(input[1]);
        input[1] = -1;
    }
    /// The next line the server wrote.
    std::string readLine() {
        while (true) {
            auto newline = pending.find('\n');
            if (newline != std::string::npos) {
                std::string line = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                return line;
            }
            char buffer[65536];
            ssize_t count = ::read(output[0], buffer, sizeof buffer);
            if (count <= 0) {
                return std::exchange(pending, {});
            }
            pending.append(buffer, size_t(count));
        }
    }

    int input[2];
    int output[2];
    std::string pending;
};

TEST(MCPServerServeTest, AnswersASlowCallAfterLaterRequestsAndEachAnswerIsOneLine) {
    Pipes pipes;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    MCPServer server({"corvane-relay-bridge", "1.0.3"});
    server.setCallToolHandler([released](const CallToolRequest& call) {
        if (call.name == "slow") {
            released.wait();
        }
        return CallToolResult{std::string(100000, 'x'), {{"name", call.name}}, false};
    });
    StdioTransport transport(pipes.input[0], pipes.output[1]);
    auto serving = std::async(std::launch::async, [&] { return server.serve(transport, 10s); });

    pipes.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"slow"}})"
               "\n");
    pipes.send("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\r\n");
    EXPECT_EQ(json::parse(pipes.readLine())["id"], 2);
    // Many big answers at once still arrive as whole lines.
    for (int id = 10; id < 30; ++id) {
        pipes.send(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"fast"},"id":)" +
                   std::to_string(id) + "}\n");
    }
    std::set<int> ids;
    for (int count = 0; count < 20; ++count) {
        json reply = json::parse(pipes.readLine());
        ids.insert(reply["id"].get<int>());
        EXPECT_EQ(reply["result"]["content"][0]["text"].get<std::string>().size(), 100000u);
    }
    EXPECT_EQ(ids.size(), 20u);
    release.set_value();
    EXPECT_EQ(json::parse(pipes.readLine())["id"], 1);
    pipes.closeInput();
    EXPECT_EQ(serving.get(), MCPServer::Ending::answeredEverything);
}

TEST(MCPServerServeTest, AfterInputEndsAnswersWhatIsInFlightThenReturns) {
    Pipes pipes;
    MCPServer server({"corvane-relay-bridge", "1.0.3"});
    server.setCallToolHandler([](const CallToolRequest& call) {
        std::this_thread::sleep_for(50ms);
        return CallToolResult{call.name, json::object(), true};
    });
    StdioTransport transport(pipes.input[0], pipes.output[1]);
    // The last line has no line feed and is served all the same.
    pipes.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"a"}})");
    pipes.closeInput();
    EXPECT_EQ(server.serve(transport, 60s), MCPServer::Ending::answeredEverything);
    json reply = json::parse(pipes.readLine());
    EXPECT_EQ(reply["id"], 1);
    EXPECT_EQ(reply["result"]["isError"], true);
}

TEST(StdioTransportTest, MessagesLargerThanThePipeArriveWholeEachOnItsOwnLine) {
    Pipes pipes;
    StdioTransport transport(pipes.input[0], pipes.output[1]);
    std::vector<std::string> messages;
    for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65535), std::size_t(65536),
                                   std::size_t(300000)}) {
        for (const char fill : {'a', 'b'}) {
            messages.push_back(std::string(size, fill));
        }
    }
    std::vector<std::thread> writers;
    for (const std::string& message : messages) {
        writers.emplace_back([&transport, &message] { EXPECT_TRUE(transport.writeMessage(message)); });
    }
    std::multiset<std::string> received;
    for (std::size_t index = 0; index < messages.size(); ++index) {
        received.insert(pipes.readLine());
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(received, std::multiset<std::string>(messages.begin(), messages.end()));

    ::close(pipes.output[0]);
    pipes.output[0] = -1;
    auto previous = std::signal(SIGPIPE, SIG_IGN); // as the relay runs
    EXPECT_FALSE(transport.writeMessage("nobody reads"));
    std::signal(SIGPIPE, previous);
}

/// Call results of every kind of text, each with its structured content written already.
std::vector<CallToolResult> resultsWithWrittenContent() {
    const json structured = {{"data", {{"path", "/tmp/a b"}, {"ratio", 0.25}, {"title", "caf\u00e9 \"x\""}}},
                             {"ok", true}};
    std::vector<CallToolResult> results;
    for (const std::string text :
         {"plain", R"({"a":"b\/c","q":"say \"hi\"","back":"\\"})", "\u00e9 \u6f22\u5b57 \U0001F642",
          "line\nbreak\ttab\x01end", "bad \xC3\x28 and \xED\xA0\x80", "\x7F del", ""}) {
        for (const bool isError : {false, true}) {
            results.push_back(CallToolResult{text, structured, isError, MCPServer::serialize(structured)});
        }
    }
    return results;
}

TEST(CallToolResultTest, WithItsStructuredContentWrittenAlreadyItsTextIsTheSerializedResult) {
    for (CallToolResult result : resultsWithWrittenContent()) {
        SCOPED_TRACE(result.text);
        const std::string expected = MCPServer::serialize(result.toJSON());
        EXPECT_EQ(std::move(result).jsonText(), expected);
    }
}

TEST(MCPServerServeTest, ACallAnswerWithItsContentWrittenAlreadyIsTheSerializedMessage) {
    Pipes pipes;
    const std::vector<CallToolResult> results = resultsWithWrittenContent();
    MCPServer server({"corvane-relay-bridge", "1.0.3"});
    server.setCallToolHandler([&](const CallToolRequest& call) { return results.at(std::stoul(call.name)); });
    StdioTransport transport(pipes.input[0], pipes.output[1]);
    auto serving = std::async(std::launch::async, [&] { return server.serve(transport, 10s); });
    for (std::size_t index = 0; index < results.size(); ++index) {
        SCOPED_TRACE(results[index].text);
        const json id = index % 2 == 0 ? json(index) : json("call " + std::to_string(index));
        pipes.send(json{{"jsonrpc", "2.0"},
                        {"id", id},
                        {"method", "tools/call"},
                        {"params", {{"name", std::to_string(index)}}}}
                       .dump() +
                   "\n");
        EXPECT_EQ(
            pipes.readLine(),
            MCPServer::serialize({{"jsonrpc", "2.0"}, {"id", id}, {"result", results[index].toJSON()}}));
    }
    pipes.closeInput();
    EXPECT_EQ(serving.get(), MCPServer::Ending::answeredEverything);
}

TEST(MCPServerServeTest, StopsWaitingForACallThatNeverEndsAfterTheLimit) {
    Pipes pipes;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto server = std::make_unique<MCPServer>(MCPServerInfo{"corvane-relay-bridge", "1.0.3"});
    server->setCallToolHandler([released](const CallToolRequest&) {
        released.wait();
        return CallToolResult{};
    });
    StdioTransport transport(pipes.input[0], pipes.output[1]);
    pipes.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"stuck"}})"
               "\n");
    pipes.closeInput();
    EXPECT_EQ(server->serve(transport, 100ms), MCPServer::Ending::stoppedWaiting);
    release.set_value();
    server.reset(); // waits for the worker
}

TEST(MCPServerServeTest, FailsToStartWithoutItsDescriptors) {
    MCPServer server({"corvane-relay-bridge", "1.0.3"});
    int unused[2];
    ASSERT_EQ(::pipe(unused), 0);
    ::close(unused[0]);
    ::close(unused[1]);
    StdioTransport transport(unused[0], unused[1]);
    EXPECT_THROW(server.serve(transport, 10ms), std::system_error);
}

TEST(MCPServerServeTest, WithoutAThreadTheRequestIsAnsweredOnTheReadersThread) {
    Pipes pipes;
    MCPServer server({"corvane-relay-bridge", "1.0.3"});
    std::vector<std::string> called;
    server.setCallToolHandler([&called](const CallToolRequest& call) {
        called.push_back(call.name);
        return CallToolResult{call.name, json::object(), false};
    });
    int starts = 0;
    server.setThreadStarter([&starts](std::function<void()>) {
        ++starts;
        throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    });
    StdioTransport transport(pipes.input[0], pipes.output[1]);
    pipes.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"first"}})"
               "\n"
               R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"second"}})"
               "\n");
    pipes.closeInput();
    // Every request was counted out again, so nothing is left to wait for.
    EXPECT_EQ(server.serve(transport, 10s), MCPServer::Ending::answeredEverything);
    // One thread was asked for to read the messages, then one for each request to read on.
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(called, (std::vector<std::string>{"first", "second"}));
    for (int id : {1, 2}) {
        json reply = json::parse(pipes.readLine());
        EXPECT_EQ(reply["id"], id);
        EXPECT_EQ(reply["result"]["isError"], false);
    }
}

/// A call handler that holds every call named "hold" until the call is cancelled (or the test ends),
/// keeping its cancellation under the call's "tag" argument.
class HoldingHandler {
public:
    CallToolResult operator()(const CallToolRequest& call) {
        if (call.name == "hold") {
            std::promise<void> cancelled;
            auto done = cancelled.get_future();
            {
                std::lock_guard lock(state->mutex);
                state->held[call.arguments.value_or(json::object()).value("tag", "")] = call.cancellation;
                state->changed.notify_all();
            }
            if (call.cancellation) {
                call.cancellation->setAction([&cancelled] { cancelled.set_value(); });
                done.wait_for(30s);
                call.cancellation->clearAction();
            }
        }
        return CallToolResult{call.name, json::object(), false};
    }
    bool waitUntilHolding(std::size_t count) {
        std::unique_lock lock(state->mutex);
        return state->changed.wait_for(lock, 30s, [&] { return state->held.size() >= count; });
    }

    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, std::shared_ptr<RequestCancellation>> held; ///< by the call's "tag"
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

TEST(MCPServerServeTest, ACancelledCallGetsNoAnswerAndTheOthersGoOn) {
    Pipes pipes;
    MCPServer server({"corvane-relay-bridge", "1.0.3"});
    HoldingHandler handler;
    server.setCallToolHandler(handler);
    StdioTransport transport(pipes.input[0], pipes.output[1]);
    auto serving = std::async(std::launch::async, [&] { return server.serve(transport, 10s); });

    pipes.send(
        R"({"jsonrpc":"2.0","id":"a","method":"tools/call","params":{"name":"hold","arguments":{"tag":"a"}}})"
        "\n"
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"hold","arguments":{"tag":"5"}}})"
        "\n");
    ASSERT_TRUE(handler.waitUntilHolding(2));
    // Cancelling an unknown id, or 5 by the string "5", touches nothing; malformed ones are ignored.
    pipes.send(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"5"}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/cancelled"})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"a","reason":"timeout"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":6,"method":"ping"})"
        "\n");
    EXPECT_EQ(json::parse(pipes.readLine())["id"], 6);
    {
        std::lock_guard lock(handler.state->mutex);
        EXPECT_TRUE(handler.state->held.at("a")->isCancelled());
        EXPECT_FALSE(handler.state->held.at("5")->isCancelled());
    }
    pipes.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})"
               "\n");
    pipes.send(R"({"jsonrpc":"2.0","id":"a","method":"tools/call","params":{"name":"again"}})"
               "\n");
    pipes.closeInput();
    EXPECT_EQ(serving.get(), MCPServer::Ending::answeredEverything);
    ::close(pipes.output[1]);
    pipes.output[1] = -1;
    // Only the ping and the later call under the reused id "a" were answered.
    json reply = json::parse(pipes.readLine());
    EXPECT_EQ(reply["id"], "a");
    EXPECT_EQ(reply["result"]["content"][0]["text"], "again");
    EXPECT_EQ(pipes.readLine(), "");
}

} // namespace
} // namespace corvane
