#include "bridge_models/json_coding.hpp"
#include "mcp_server/mcp_server.hpp"
#include "platform/platform_error.hpp"
#include "support/mcp_line_answer.hpp"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

/// A call result whose structured content is `structured` written, with `label` under "label" to
/// tell the answers apart.
CallToolResult callResult(const std::string& label, json structured, bool isError) {
    structured["label"] = label;
    return CallToolResult{jsonText(structured), isError};
}

/// The label of the call result that an answer line carries.
json labelOf(const json& answer) {
    return answer["result"]["structuredContent"]["label"];
}

/// The text item of `result`: its structured content's text with each "/" escaped.
std::string textItem(const CallToolResult& result) {
    std::string text;
    for (const char c : result.structuredContent) {
        text += c == '/' ? std::string("\\/") : std::string(1, c);
    }
    return text;
}

/// The MCP call result `result` stands for, in parsed form.
json resultJSON(const CallToolResult& result) {
    return {{"content", json::array({{{"type", "text"}, {"text", textItem(result)}}})},
            {"structuredContent", json::parse(result.structuredContent)},
            {"isError", result.isError}};
}

/// The relay's answers to single lines, made as its serving loop makes them.
class MCPServerTest : public ::testing::Test {
protected:
    MCPServerTest() : handler({"corvane-relay-bridge", "1.0.3"}) {
        handler.setListToolsHandler([] {
            return std::vector<ToolDefinition>{
                {"echo", "Echo", "Says it back.", json::object(), json::object(), {}}};
        });
        handler.setCallToolHandler([](const CallToolRequest& call) {
            if (call.name == "explode") {
                throw std::runtime_error("handler failed");
            }
            json arguments = call.arguments.value_or(json("absent"));
            return callResult(call.name, {{"arguments", arguments}, {"path", "/tmp/a"}}, false);
        });
    }

    std::optional<std::string> answerLine(std::string_view line) { return testing::answerLine(handler, line); }
    json answer(const std::string& line) {
        auto reply = answerLine(line);
        EXPECT_TRUE(reply.has_value()) << line;
        return json::parse(reply.value_or("null"));
    }

    MCPMessageHandler handler;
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
        EXPECT_FALSE(answerLine(line).has_value()) << line;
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
        R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"echo","arguments":{"k\udfff":"/"}}})");
    EXPECT_EQ(reply["result"]["structuredContent"]["arguments"], json({{"k\uFFFD", "/"}}));
    // A broken escape stays a parse error.
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"s":"\ud80"}})")["error"]["code"],
              -32700);
}

TEST_F(MCPServerTest, AByteOrderMarkOrAZeroByteMakesALineNoJSON) {
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    for (const std::string& line :
         {"\xEF\xBB\xBF" + ping, ping + std::string(1, '\0'), ping + std::string(1, '\0') + "x",
          ping.substr(0, 10) + std::string(1, '\0')}) {
        SCOPED_TRACE(::testing::PrintToString(line));
        EXPECT_EQ(answerLine(line), R"({"error":{"code":-32700,"message":"Parse error"},"jsonrpc":"2.0"})");
    }
}

TEST_F(MCPServerTest, EchoesEveryIdExactlyAsItWasWritten) {
    struct Case {
        const char* member; // the id member as the request writes it
        const char* echoed; // the id as the answer must carry it
    };
    const Case cases[] = {
        {R"("id":"\ud800")", R"("\ud800")"},
        {R"("id":"a\uDC00b")", R"("a\uDC00b")"},
        {R"("id":"\ud83d\ude00")", R"("\ud83d\ude00")"},
        {R"("id":"\u0041\/\"")", R"("\u0041\/\"")"},
        {R"("id":"é")", R"("é")"},
        {R"("id":-0)", "-0"},
        {R"("id":18446744073709551615)", "18446744073709551615"},
        {R"("id" :  7 )", "7"},
        {R"("id":1,"id":"last")", R"("last")"},
        {R"("\u0069d":"escaped key")", R"("escaped key")"},
        {R"("idx":{"id":5,"s":"},\"id\":6"},"id":"top")", R"("top")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const std::string echoed = c.echoed;
        const std::string request = std::string(R"({"jsonrpc":"2.0",)") + c.member;
        EXPECT_EQ(answerLine(request + R"(,"method":"ping"})"),
                  R"({"id":)" + echoed + R"(,"jsonrpc":"2.0","result":{}})");
        EXPECT_EQ(answerLine(request + R"(,"method":"no/such"})"),
                  R"({"error":{"code":-32601,"message":"Method not found"},"id":)" + echoed +
                      R"(,"jsonrpc":"2.0"})");
        const std::optional<std::string> call =
            answerLine(request + R"(,"method":"tools/call","params":{"name":"echo"}})");
        ASSERT_TRUE(call.has_value());
        EXPECT_TRUE(call->starts_with(R"({"id":)" + echoed + R"(,"jsonrpc":"2.0","result":{)")) << *call;
    }
    // An id that ends the object, a number read to the brace after it.
    for (const std::string id : {"12", "-0", R"("x\u0041")"}) {
        EXPECT_EQ(answerLine(R"({"jsonrpc":"2.0","method":"ping","id":)" + id + "}"),
                  R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})");
        EXPECT_EQ(answerLine(R"({"jsonrpc":"2.0","method":"ping","id":)" + id + "\t}\r"),
                  R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})");
    }
    // A request that is refused still carries its id back.
    EXPECT_EQ(answerLine(R"({"jsonrpc":"1.0","id":"\udfff","method":"ping"})"),
              R"({"error":{"code":-32600,"message":"Invalid Request"},"id":"\udfff","jsonrpc":"2.0"})");
}

TEST(MCPServerAnswerLineTest, WritesOneLineWithSortedKeysPlainSlashesAndEscapedControls) {
    json message = {{"z", 1}, {"a", "/tmp/x\n\t\x01"}, {"m", "é"}};
    EXPECT_EQ(jsonText(message), "{\"a\":\"/tmp/x\\n\\t\\u0001\",\"m\":\"é\",\"z\":1}");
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
        if (input[1] >= 0) {
            ::close(input[1]);
            input[1] = -1;
        }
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
            // Waits on its exchange, as a call that the application is slow to answer does.
            call.cancellation->setAction([] {});
            released.wait();
            call.cancellation->clearAction();
        }
        return callResult(std::string(100000, 'x'), {{"name", call.name}}, false);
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
        EXPECT_EQ(labelOf(reply).get<std::string>().size(), 100000u);
    }
    EXPECT_EQ(ids.size(), 20u);
    release.set_value();
    EXPECT_EQ(json::parse(pipes.readLine())["id"], 1);
    pipes.closeInput();
    serving.get();
}

TEST(MCPServerServeTest, AfterInputEndsAnswersWhatIsInFlightThenReturns) {
    Pipes pipes;
    MCPServer server({"corvane-relay-bridge", "1.0.3"});
    server.setCallToolHandler([](const CallToolRequest& call) {
        std::this_thread::sleep_for(50ms);
        return callResult(call.name, json::object(), true);
    });
    StdioTransport transport(pipes.input[0], pipes.output[1]);
    // The last line has no line feed and is served all the same.
    pipes.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"a"}})");
    pipes.closeInput();
    server.serve(transport, 60s);
    json reply = json::parse(pipes.readLine());
    EXPECT_EQ(reply["id"], 1);
    EXPECT_EQ(reply["result"]["isError"], true);
}

TEST(StdioTransportTest, MessagesLargerThanThePipeArriveWholeEachOnItsOwnLine) {
    Pipes pipes;
    StdioTransport transport(pipes.input[0], pipes.output[1]);
    std::vector<std::string> messages;
    for (const std::size_t size :
         {std::size_t(0), std::size_t(1), std::size_t(65535), std::size_t(65536), std::size_t(300000)}) {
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

TEST(StdioTransportTest, ALineOverTheLimitIsDeliveredAsItsFaultAloneAndTheNextLineWhole) {
    using Fault = StdioTransport::Line::Fault;
    constexpr std::size_t limit = 100;
    struct Case {
        std::string input;
        std::vector<StdioTransport::Line> lines;
    };
    const std::string atTheLimit(limit, 'a');
    const std::string overTheLimit(limit + 1, 'b');
    // Longer than one read and than the pipe, so that it arrives in many pieces.
    const std::string farOver(300000, 'c');
    const std::vector<Case> cases = {
        {atTheLimit + "\n" + overTheLimit + "\nnext\n", {{atTheLimit}, {{}, Fault::tooLong}, {"next"}}},
        {atTheLimit + "\r\n", {{atTheLimit}}},
        {farOver + "\nnext\n" + farOver + "\n\n",
         {{{}, Fault::tooLong}, {"next"}, {{}, Fault::tooLong}, {""}}},
        {"first\n" + farOver, {{"first"}, {{}, Fault::tooLong}}},
        {farOver + "\nlast", {{{}, Fault::tooLong}, {"last"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20) + "... of " + std::to_string(c.input.size()));
        Pipes pipes;
        StdioTransport transport(pipes.input[0], pipes.output[1], limit);
        std::thread sender([&] {
            pipes.send(c.input);
            pipes.closeInput();
        });
        std::vector<StdioTransport::Line> lines;
        while (auto line = transport.readMessage()) {
            lines.push_back(std::move(*line));
        }
        sender.join();
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t index = 0; index < lines.size(); ++index) {
            EXPECT_EQ(lines[index].text, c.lines[index].text) << index;
            EXPECT_EQ(lines[index].fault, c.lines[index].fault) << index;
        }
    }
}

TEST(MCPServerServeTest, ALineTooLongForARequestIsAnsweredAsInvalidAndTheNextIsServed) {
    Pipes pipes;
    MCPServer server({"corvane-relay-bridge", "1.0.3"});
    std::atomic<int> calls = 0;
    server.setCallToolHandler([&calls](const CallToolRequest& call) {
        ++calls;
        return callResult(call.name, json::object(), false);
    });
    StdioTransport transport(pipes.input[0], pipes.output[1], 1000);
    std::thread sender([&] {
        std::string numbers;
        while (numbers.size() < 200000) {
            numbers += "12345,";
        }
        pipes.send(
            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"long","arguments":{"n":[)" +
            numbers + "0]}}}\n");
        pipes.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                   "\n");
        pipes.closeInput();
    });
    server.serve(transport, 10s);
    sender.join();
    EXPECT_EQ(json::parse(pipes.readLine()),
              json::parse(R"({"error":{"code":-32600,"message":"Invalid Request"},"jsonrpc":"2.0"})"));
    EXPECT_EQ(json::parse(pipes.readLine())["id"], 2);
    EXPECT_EQ(calls.load(), 0);
}

/// Call results whose structured content, written already, holds every kind of text.
std::vector<CallToolResult> resultsWithWrittenContent() {
    const json structured = {{"data", {{"path", "/tmp/a b"}, {"ratio", 0.25}, {"title", "caf\u00e9 \"x\""}}},
                             {"ok", true}};
    std::vector<CallToolResult> results;
    for (const std::string text :
         {"plain", R"({"a":"b\/c","q":"say \"hi\"","back":"\\"})", "\u00e9 \u6f22\u5b57 \U0001F642",
          "line\nbreak\ttab\x01end", "bad \xC3\x28 and \xED\xA0\x80", "\x7F del", ""}) {
        for (const bool isError : {false, true}) {
            results.push_back(callResult(text, structured, isError));
        }
    }
    for (const json& content :
         {structured, json{{"path", "/"}, {"paths", {"//a/b/", "a\\/b", "\u00e9/\U0001F642/"}}},
          json::object(), json{{"long", std::string(40, '/') + "x/" + std::string(17, 'y') + "/\"/\\/"}}}) {
        results.push_back(CallToolResult{jsonText(content), false});
    }
    return results;
}

TEST(CallToolResultTest, WithItsStructuredContentWrittenAlreadyItsTextIsTheSerializedResult) {
    for (CallToolResult result : resultsWithWrittenContent()) {
        SCOPED_TRACE(textItem(result));
        EXPECT_EQ(result.jsonText(), jsonText(resultJSON(result)));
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
        SCOPED_TRACE(textItem(results[index]));
        const json id = index % 2 == 0 ? json(index) : json("call " + std::to_string(index));
        pipes.send(json{{"jsonrpc", "2.0"},
                        {"id", id},
                        {"method", "tools/call"},
                        {"params", {{"name", std::to_string(index)}}}}
                       .dump() +
                   "\n");
        EXPECT_EQ(pipes.readLine(),
                  jsonText({{"jsonrpc", "2.0"}, {"id", id}, {"result", resultJSON(results[index])}}));
    }
    pipes.closeInput();
    serving.get();
}

TEST(MCPServerServeTest, FailsToStartWithoutItsDescriptors) {
    MCPServer server({"corvane-relay-bridge", "1.0.3"});
    int unused[2];
    ASSERT_EQ(::pipe(unused), 0);
    ::close(unused[0]);
    ::close(unused[1]);
    StdioTransport transport(unused[0], unused[1]);
    EXPECT_THROW(server.serve(transport, 10ms), PlatformError);
}

TEST(MCPServerServeTest, WithoutAThreadTheRequestIsAnsweredOnTheReadersThread) {
    // However starting a thread fails, for want of threads or of memory.
    const std::vector<std::function<void()>> failures = {
        [] { throw std::system_error(EAGAIN, std::generic_category(), "no thread"); },
        [] { throw std::bad_alloc(); },
    };
    for (std::size_t failure = 0; failure < failures.size(); ++failure) {
        SCOPED_TRACE(failure);
        Pipes pipes;
        MCPServer server({"corvane-relay-bridge", "1.0.3"});
        std::vector<std::string> called;
        server.setCallToolHandler([&called](const CallToolRequest& call) {
            called.push_back(call.name);
            return callResult(call.name, json::object(), false);
        });
        int starts = 0;
        server.setThreadStarter([&](std::function<void()>) {
            ++starts;
            failures[failure]();
        });
        StdioTransport transport(pipes.input[0], pipes.output[1]);
        pipes.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"first"}})"
                   "\n"
                   R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"second"}})"
                   "\n");
        pipes.closeInput();
        // Every request was counted out again, so nothing is left to wait for.
        server.serve(transport, 10s);
        // A worker was asked for each call, none being there to take it.
        EXPECT_EQ(starts, 2);
        EXPECT_EQ(called, (std::vector<std::string>{"first", "second"}));
        for (int id : {1, 2}) {
            json reply = json::parse(pipes.readLine());
            EXPECT_EQ(reply["id"], id);
            EXPECT_EQ(reply["result"]["isError"], false);
        }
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
                if (state->released) {
                    return callResult(call.name, json::object(), false);
                }
            }
            if (call.cancellation) {
                call.cancellation->setAction([&cancelled] { cancelled.set_value(); });
                done.wait_for(30s);
                call.cancellation->clearAction();
            }
        }
        return callResult(call.name, json::object(), false);
    }
    /// Lets every held call go, and every later one through.
    void releaseEverything() {
        std::lock_guard lock(state->mutex);
        state->released = true;
        for (const auto& [tag, cancellation] : state->held) {
            cancellation->cancel();
        }
    }
    bool waitUntilHolding(std::size_t count) {
        std::unique_lock lock(state->mutex);
        return state->changed.wait_for(lock, 30s, [&] { return state->held.size() >= count; });
    }

    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, std::shared_ptr<RequestCancellation>> held; ///< by the call's "tag"
        bool released = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

/// Every line the server wrote once its output is closed, by id.
std::map<json, json> answersById(Pipes& pipes) {
    ::close(pipes.output[1]);
    pipes.output[1] = -1;
    std::map<json, json> answers;
    for (std::string line = pipes.readLine(); !line.empty(); line = pipes.readLine()) {
        json answer = json::parse(line);
        answers[answer["id"]] = answer;
    }
    return answers;
}

std::string callLine(const json& id, const std::string& name, const json& arguments = json::object()) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", name}, {"arguments", arguments}}}}
               .dump() +
           "\n";
}

/// A server serving on pipes on a thread of its own, from start() until finish() closes its input.
class ServingTest : public ::testing::Test {
protected:
    void start(MCPServer::CallToolHandler handler, std::chrono::milliseconds answerLimit = 10s) {
        server.setCallToolHandler(std::move(handler));
        serving =
            std::async(std::launch::async, [this, answerLimit] { server.serve(transport, answerLimit); });
    }
    /// Closes the input, waits until the server returns, and gives every answer it wrote, by id.
    std::map<json, json> finish() {
        pipes.closeInput();
        serving.get();
        return answersById(pipes);
    }
    void TearDown() override {
        // A test that stopped half-way leaves nothing waiting.
        holding.releaseEverything();
        if (serving.valid()) {
            pipes.closeInput();
            serving.wait();
        }
    }

    Pipes pipes;
    MCPServer server{{"corvane-relay-bridge", "1.0.3"}};
    StdioTransport transport{pipes.input[0], pipes.output[1]};
    /// Reads every answer, by id, into `answersRead` until the output ends: once the server has
    /// returned, `endOutput()` ends it. A line cut short, as an answer given up on is, is left out.
    std::thread readAnswers() {
        return std::thread([this] {
            for (std::string line = pipes.readLine(); !line.empty(); line = pipes.readLine()) {
                json answer = json::parse(line, nullptr, false);
                if (!answer.is_discarded()) {
                    answersRead[answer["id"]] = answer;
                }
            }
        });
    }
    void endOutput() {
        ::close(pipes.output[1]);
        pipes.output[1] = -1;
    }

    HoldingHandler holding;
    std::future<void> serving;
    std::map<json, json> answersRead;
    static constexpr auto patience = 30s;
};

TEST_F(ServingTest, ACancelledCallGetsNoAnswerAndTheOthersGoOn) {
    HoldingHandler& handler = holding;
    start(handler);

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
    // Only the ping and the later call under the reused id "a" were answered.
    std::map<json, json> answers = finish();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(labelOf(answers["a"]), "again");
}

/// A call handler that carries out one call at a time, as the relay's client does: each call waits
/// its turn, then waits on its exchange with its cancellation armed, `exchangeTime` long, or until it
/// is cancelled for a call named "stuck". A call cancelled on its exchange answers "given up", one
/// cancelled before its turn came "not sent".
class SerialExchange {
public:
    explicit SerialExchange(std::chrono::milliseconds exchangeTime) : exchangeTime(exchangeTime) {}

    CallToolResult operator()(const CallToolRequest& call) {
        std::unique_lock turn(state->turn);
        state->turnsTaken.fetch_add(1);
        if (call.cancellation->isCancelled()) {
            return callResult("not sent", json::object(), true);
        }
        state->order.push_back(call.arguments.value_or(json::object()).value("n", -1));
        if (call.name == "stuck") {
            state->stuck = call.cancellation;
        }
        std::promise<void> cancelled;
        std::future<void> done = cancelled.get_future();
        call.cancellation->setAction([&cancelled, state = state] {
            const int turnsTaken = state->turnsTaken.load();
            cancelled.set_value();
            // Keeps the canceller here until the call behind this one has taken its turn, as a canceller
            // that the scheduler sets aside for a while would be.
            if (state->holdCancellerUntilTheNextTurn) {
                const auto giveUp = std::chrono::steady_clock::now() + 5s;
                while (state->turnsTaken.load() == turnsTaken && std::chrono::steady_clock::now() < giveUp) {
                    std::this_thread::sleep_for(1ms);
                }
            }
        });
        state->exchanges.fetch_add(1);
        state->exchanging.store(true);
        const bool gaveUp = call.name == "stuck" ? (done.wait(), true)
                                                 : done.wait_for(exchangeTime) == std::future_status::ready;
        turn.unlock();
        call.cancellation->clearAction();
        return callResult(gaveUp ? "given up" : "done", json::object(), gaveUp);
    }

    struct State {
        std::mutex turn;
        std::atomic<bool> exchanging = false;
        std::atomic<int> exchanges = 0;
        std::atomic<int> turnsTaken = 0;
        bool holdCancellerUntilTheNextTurn = false;
        std::vector<int> order;                     ///< the calls' "n", in the order they took their turns
        std::shared_ptr<RequestCancellation> stuck; ///< the last call named "stuck" that took its turn
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::chrono::milliseconds exchangeTime;
};

TEST(MCPServerServeTest, AfterInputEndsTheCallsReadAreCarriedOutWithinTheLimit) {
    Pipes pipes;
    MCPServer server({"corvane-relay-bridge", "1.0.3"});
    server.setCallToolHandler(SerialExchange(20ms));
    StdioTransport transport(pipes.input[0], pipes.output[1]);
    for (int id = 1; id <= 10; ++id) {
        pipes.send(callLine(id, "call"));
    }
    pipes.closeInput();
    server.serve(transport, 30s);
    std::map<json, json> answers = answersById(pipes);
    ASSERT_EQ(answers.size(), 10u);
    for (const auto& [id, answer] : answers) {
        EXPECT_EQ(labelOf(answer), "done") << id;
    }
}

/// Calls a client sends behind a call that an application never answers, after which its input ends.
void sendStuckCalls(Pipes& pipes, const SerialExchange& exchange) {
    pipes.send(callLine(1, "stuck"));
    while (!exchange.state->exchanging.load()) {
        std::this_thread::sleep_for(1ms);
    }
    for (int id = 2; id <= 6; ++id) {
        pipes.send(callLine(id, "stuck"));
    }
}

void expectOnlyTheFirstCallSent(std::map<json, json>& answers, const SerialExchange& exchange) {
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(labelOf(answers[1]), "given up");
    for (int id = 2; id <= 6; ++id) {
        EXPECT_EQ(labelOf(answers[id]), "not sent") << id;
        EXPECT_EQ(answers[id]["result"]["isError"], true) << id;
    }
    EXPECT_EQ(exchange.state->exchanges.load(), 1);
}

TEST_F(ServingTest, AfterInputEndsOneLimitEndsTheStuckCallAndTheCallsBehindItAreNotSent) {
    // An application that answers nothing: every call would be stuck on its exchange.
    SerialExchange exchange(0ms);
    start(exchange, 200ms);
    sendStuckCalls(pipes, exchange);
    std::map<json, json> answers = finish();
    expectOnlyTheFirstCallSent(answers, exchange);
}

TEST_F(ServingTest, AfterInputEndsNoCallBehindTheStuckOneIsSentWhileItIsLetGo) {
    // The call in flight is let go while the call behind it takes its turn: that call must already be
    // cancelled by then, or it goes out on a fresh connection.
    SerialExchange exchange(0ms);
    exchange.state->holdCancellerUntilTheNextTurn = true;
    start(exchange, 200ms);
    sendStuckCalls(pipes, exchange);
    std::map<json, json> answers = finish();
    expectOnlyTheFirstCallSent(answers, exchange);
}

TEST_F(ServingTest, CallsTakeTheirTurnsInTheOrderTheyWereRead) {
    SerialExchange exchange(0ms);
    start(exchange);
    constexpr int calls = 300;
    std::string lines;
    for (int n = 0; n < calls; ++n) {
        lines += callLine(n, "call", {{"n", n}});
    }
    pipes.send(lines);
    std::map<json, json> answers = finish();
    EXPECT_EQ(answers.size(), std::size_t(calls));
    std::vector<int> expected(calls);
    std::iota(expected.begin(), expected.end(), 0);
    std::lock_guard turn(exchange.state->turn);
    EXPECT_EQ(exchange.state->order, expected);
}

TEST_F(ServingTest, AfterInputEndsTheCallsBeyondTheQueueAreAnsweredWithinTheLimitToo) {
    // More calls than the queue holds, behind a call that the application never answers: the reader
    // waits for room when the input ends.
    SerialExchange exchange(0ms);
    start(exchange, 200ms);
    pipes.send(callLine(1, "stuck"));
    while (!exchange.state->exchanging.load()) {
        std::this_thread::sleep_for(1ms);
    }
    const int calls = int(ToolCallQueue::maximumQueuedCalls) + 50;
    std::string lines;
    for (int id = 2; id <= calls; ++id) {
        lines += callLine(id, "call");
    }
    pipes.send(lines);
    pipes.closeInput();
    std::thread reader = readAnswers();
    const bool ended = serving.wait_for(patience) == std::future_status::ready;
    if (!ended) {
        exchange.state->stuck->cancel(); // lets the server go on, to end the test
    }
    serving.get();
    endOutput();
    reader.join();
    ASSERT_TRUE(ended) << "the relay went on after its input ended";
    ASSERT_EQ(answersRead.size(), std::size_t(calls));
    EXPECT_EQ(labelOf(answersRead[1]), "given up");
    for (int id = 2; id <= calls; ++id) {
        EXPECT_EQ(labelOf(answersRead[id]), "not sent") << id;
    }
}

TEST_F(ServingTest, WithEveryWorkerBusyPingIsAnsweredAndCancelsReachQueuedAndRunningCalls) {
    HoldingHandler& handler = holding;
    start(handler);

    const int calls = ToolCallQueue::workerCount + 10;
    for (int tag = 0; tag < calls; ++tag) {
        pipes.send(callLine(tag, "hold", {{"tag", std::to_string(tag)}}));
    }
    ASSERT_TRUE(handler.waitUntilHolding(ToolCallQueue::workerCount));
    pipes.send(R"({"jsonrpc":"2.0","id":"ping","method":"ping"})"
               "\n");
    EXPECT_EQ(json::parse(pipes.readLine())["id"], "ping");

    // A call being carried out and the first call waiting in line are cancelled: the worker let go
    // passes over the cancelled call and takes the one after it.
    std::string running;
    std::vector<std::string> waiting;
    {
        std::lock_guard lock(handler.state->mutex);
        EXPECT_EQ(handler.state->held.size(), std::size_t(ToolCallQueue::workerCount));
        for (int tag = 0; tag < calls; ++tag) {
            if (handler.state->held.contains(std::to_string(tag))) {
                running = std::to_string(tag);
            } else {
                waiting.push_back(std::to_string(tag));
            }
        }
    }
    ASSERT_EQ(waiting.size(), 10u);
    const std::string queued = waiting[0];
    for (const std::string& tag : {queued, running}) {
        pipes.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + tag +
                   "}}\n");
    }
    ASSERT_TRUE(handler.waitUntilHolding(ToolCallQueue::workerCount + 1));
    {
        std::lock_guard lock(handler.state->mutex);
        EXPECT_TRUE(handler.state->held.at(running)->isCancelled());
        EXPECT_FALSE(handler.state->held.contains(queued));
        EXPECT_TRUE(handler.state->held.contains(waiting[1]));
    }
    // The rest are let go, and answered.
    handler.releaseEverything();
    std::map<json, json> answers = finish();
    EXPECT_EQ(answers.size(), std::size_t(calls - 2));
    EXPECT_FALSE(answers.contains(std::stoi(running)));
    EXPECT_FALSE(answers.contains(std::stoi(queued)));
}

TEST(MCPServerServeTest, AfterInputEndsAnswersNobodyReadsAreDroppedWithinTheLimit) {
    Pipes pipes;
    std::thread reader;
    bool ended = false;
    {
        MCPServer server({"corvane-relay-bridge", "1.0.3"});
        // Every answer is larger than the output pipe holds, and the client reads none of them.
        server.setCallToolHandler([](const CallToolRequest& call) {
            return callResult(std::string(200000, 'x'), {{"name", call.name}}, false);
        });
        StdioTransport transport(pipes.input[0], pipes.output[1]);
        auto serving = std::async(std::launch::async, [&] { server.serve(transport, 200ms); });
        for (int id = 1; id <= 5; ++id) {
            pipes.send(callLine(id, "call"));
        }
        pipes.closeInput();
        ended = serving.wait_for(30s) == std::future_status::ready;
        // Reading lets a server that went on end, and then the test; the output ends with the server.
        reader = std::thread([&pipes] {
            while (!pipes.readLine().empty()) {
            }
        });
        serving.get();
    }
    ::close(pipes.output[1]);
    pipes.output[1] = -1;
    reader.join();
    EXPECT_TRUE(ended) << "the server went on after its input ended";
}

TEST(MCPServerServeTest, WithTheQueueFullReadingWaitsUntilAWorkerTakesACall) {
    struct Case {
        const char* what;
        std::size_t padding; ///< bytes of argument text in each call
        std::size_t queued;  ///< calls the queue takes before reading waits
    };
    // Lines of 1.05 MiB: three fit in the queue's bytes, a fourth does not.
    const std::size_t longPadding = ToolCallQueue::maximumQueuedRequestBytes * 21 / 80;
    for (const Case& c :
         {Case{"many calls", 0, ToolCallQueue::maximumQueuedCalls}, Case{"long calls", longPadding, 3}}) {
        SCOPED_TRACE(c.what);
        Pipes pipes;
        MCPServer server({"corvane-relay-bridge", "1.0.3"});
        HoldingHandler holding;
        server.setCallToolHandler(holding);
        StdioTransport transport(pipes.input[0], pipes.output[1]);
        auto serving = std::async(std::launch::async, [&] { server.serve(transport, 10s); });

        // Each worker holds a call, the queue is full, and reading waits with one more call read.
        const std::size_t calls = ToolCallQueue::workerCount + c.queued + 1;
        std::thread sender([&] {
            for (std::size_t tag = 0; tag < calls; ++tag) {
                pipes.send(callLine(
                    tag, "hold", {{"tag", std::to_string(tag)}, {"padding", std::string(c.padding, 'p')}}));
            }
            pipes.send(R"({"jsonrpc":"2.0","id":"ping","method":"ping"})"
                       "\n");
        });
        ASSERT_TRUE(holding.waitUntilHolding(ToolCallQueue::workerCount));
        pollfd output{pipes.output[0], POLLIN, 0};
        EXPECT_EQ(::poll(&output, 1, 300), 0) << "the ping behind the full queue was read";

        // One call answered makes room: the waiting call is queued and the ping read and answered.
        std::shared_ptr<RequestCancellation> first;
        {
            std::lock_guard lock(holding.state->mutex);
            first = holding.state->held.begin()->second;
        }
        first->cancel();
        EXPECT_TRUE(json::parse(pipes.readLine()).contains("result"));
        EXPECT_EQ(json::parse(pipes.readLine())["id"], "ping");

        holding.releaseEverything();
        sender.join();
        pipes.closeInput();
        serving.get();
        EXPECT_EQ(answersById(pipes).size(), calls - 1); // the first and the ping were read above
    }
}

} // namespace
} // namespace corvane
