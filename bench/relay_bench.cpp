// corvane-relay as MCP clients see it: starting it up to its "initialize" answer, and one tools/call
// round trip through it to a local-control server that answers at once. Peak memory is the relay
// process's own high-water mark.

#include "bench_support.hpp"
#include "bridge_models/call_bound.hpp"
#include "e2e/test_application_router.hpp"
#include "local_control/local_control_server.hpp"
#include "mcp_server/corvane_server.hpp"
#include "mcp_server/json_rpc_message.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;

const std::string initializeLine =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
    "\n";
const std::string callLine =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"terminal_status","arguments":{}}})"
    "\n";

/// Answers every request with a listing of `tabs` tabs, about as large as the application's
/// listing of as many tabs.
class ListingRouter : public LocalControlRouting {
public:
    explicit ListingRouter(int tabs) {
        nlohmann::json sessions = nlohmann::json::array();
        for (int tab = 0; tab < tabs; ++tab) {
            char id[40];
            std::snprintf(id, sizeof id, "6F9619FF-8B86-D011-B42D-%012X", 0xC04FC964 + tab);
            sessions.push_back({
                {"sessionId", id},
                {"registryGeneration", "11111111-2222-3333-4444-555555555555"},
                {"tty", "/dev/pts/" + std::to_string(tab)},
                {"windowId", tab / 10},
                {"windowIndex", tab / 10 + 1},
                {"tabIndex", tab % 10 + 1},
                {"title", "bash — ~/src/project-" + std::to_string(tab) + " — 80×24"},
                {"busy", tab % 7 == 0},
                {"selected", tab == 0},
                {"validity", "valid"},
                {"permission", "allowed"},
                {"bridgeCreated", tab % 3 == 0},
                {"firstSeenAt", 787000000.5 + tab},
                {"lastSeenAt", 787000010.25 + tab},
            });
        }
        listing_.ok = true;
        listing_.data.emplace(nlohmann::json{{"sessions", std::move(sessions)}});
    }

    LocalControlResponse route(const LocalControlRequest& request, const CallBound&) override {
        LocalControlResponse response = listing_;
        response.requestId = request.requestId;
        return response;
    }

private:
    LocalControlResponse listing_;
};

/// A private runtime folder with a stand-in application listening on the socket, so the relay never
/// opens an application.
class ApplicationEnd {
public:
    explicit ApplicationEnd(
        std::shared_ptr<LocalControlRouting> router = std::make_shared<TestApplicationRouter>()) {
        char pattern[] = "/tmp/corvane-relay-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        server_ = std::make_unique<LocalControlServer>(
            std::move(router), root_ / "app.corvane.Corvane" / "control-v1.sock", currentDate);
        server_->start();
    }
    ~ApplicationEnd() {
        server_.reset();
        fs::remove_all(root_);
    }
    const fs::path& runtimeFolder() const { return root_; }

private:
    fs::path root_;
    std::unique_ptr<LocalControlServer> server_;
};

/// One relay process on a pair of pipes.
class Relay : public bench::PipedProcess {
public:
    explicit Relay(const fs::path& runtimeFolder)
        : PipedProcess(
              {CORVANE_RELAY_PROGRAM},
              {"XDG_RUNTIME_DIR=" + runtimeFolder.string(),
               std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")}) {}

    void send(const std::string& line) { write(line); }

    /// The relay's peak resident memory so far, in kB.
    long peakResidentKilobytes() const {
        std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) {
                return std::stol(line.substr(6));
            }
        }
        return 0;
    }
};

void BM_RelayStartUpToInitialize(benchmark::State& state) {
    ApplicationEnd application;
    long peak = 0;
    for (auto _ : state) {
        Relay relay(application.runtimeFolder());
        relay.send(initializeLine);
        benchmark::DoNotOptimize(relay.readLine());
        state.PauseTiming();
        peak = std::max(peak, relay.finish());
        state.ResumeTiming();
    }
    state.counters["peak_rss_kB"] = double(peak);
}
BENCHMARK(BM_RelayStartUpToInitialize)->Unit(benchmark::kMillisecond);

void BM_ToolsCallRoundTrip(benchmark::State& state) {
    ApplicationEnd application;
    Relay relay(application.runtimeFolder());
    relay.send(initializeLine);
    relay.readLine();
    for (auto _ : state) {
        relay.send(callLine);
        benchmark::DoNotOptimize(relay.readLine());
    }
    state.counters["peak_rss_kB"] = double(relay.peakResidentKilobytes());
    relay.finish();
}
BENCHMARK(BM_ToolsCallRoundTrip)->Unit(benchmark::kMicrosecond);

/// A tools/call answered with a listing of as many tabs as the argument says: the way of a large
/// answer through the relay.
void BM_ToolsCallLargeAnswerRoundTrip(benchmark::State& state) {
    ApplicationEnd application(std::make_shared<ListingRouter>(int(state.range(0))));
    Relay relay(application.runtimeFolder());
    relay.send(initializeLine);
    relay.readLine();
    const std::string line =
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"terminal_list_sessions","arguments":{}}})"
        "\n";
    std::size_t answerSize = 0;
    for (auto _ : state) {
        relay.send(line);
        answerSize = relay.readLine().size();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(answerSize));
    state.counters["answer_kB"] = double(answerSize) / 1024;
    state.counters["peak_rss_kB"] = double(relay.peakResidentKilobytes());
    relay.finish();
}
BENCHMARK(BM_ToolsCallLargeAnswerRoundTrip)->Arg(300)->UseRealTime()->Unit(benchmark::kMicrosecond);

/// The relay's own work on a large answer, in this process: reading the frame's text and writing the
/// call result, without the socket and the pipes.
void BM_LargeAnswerReadAndWritten(benchmark::State& state) {
    ListingRouter router(int(state.range(0)));
    const std::string frameText =
        router.route(LocalControlRequest(), CallBound::startingNow(CallBound::toolCallLimit)).jsonText();
    std::size_t answerSize = 0;
    for (auto _ : state) {
        WrittenLocalControlResponse response = WrittenLocalControlResponse::fromJSONText(frameText);
        answerSize = CallToolResult{std::move(response.text), !response.ok}.jsonText().size();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(frameText.size()));
    state.counters["answer_kB"] = double(answerSize) / 1024;
}
BENCHMARK(BM_LargeAnswerReadAndWritten)->Arg(300)->Unit(benchmark::kMicrosecond);

/// As many tools/call sent at once as the argument says, each answered with a listing of 30 tabs,
/// and every answer read: the calls wait in the relay's queue and share its one connection.
void BM_ToolsCallPipelined(benchmark::State& state) {
    ApplicationEnd application(std::make_shared<ListingRouter>(30));
    Relay relay(application.runtimeFolder());
    relay.send(initializeLine);
    relay.readLine();
    std::string lines;
    for (std::int64_t id = 0; id < state.range(0); ++id) {
        lines += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                 R"(,"method":"tools/call","params":{"name":"terminal_list_sessions","arguments":{}}})"
                 "\n";
    }
    for (auto _ : state) {
        std::thread sender([&] { relay.send(lines); });
        for (std::int64_t answer = 0; answer < state.range(0); ++answer) {
            benchmark::DoNotOptimize(relay.readLine());
        }
        sender.join();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
    state.counters["peak_rss_kB"] = double(relay.peakResidentKilobytes());
    relay.finish();
}
BENCHMARK(BM_ToolsCallPipelined)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond);

/// A tools/call whose arguments carry a command of at least `commandLength` bytes with escapes and
/// non-ASCII text, so that the arguments' way through the relay weighs in the round trip.
std::string sendCommandLine(std::size_t commandLength) {
    std::string command;
    const std::string piece = R"(printf \"caf\u00e9 %s\\n\" \"\u2603\" ; )";
    while (command.size() < commandLength) {
        command += piece;
    }
    return R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"terminal_send_command",)"
           R"("arguments":{"sessionId":")" +
           std::string(TestApplicationRouter::knownSessionId) + R"(","command":")" + command +
           R"(","extra":{"list":[1,2.5,7.0,true,null,"x"],"nested":{"deep":[[{"a":1}]]}}}}})"
           "\n";
}

void BM_ToolsCallWithArgumentsRoundTrip(benchmark::State& state) {
    ApplicationEnd application;
    Relay relay(application.runtimeFolder());
    relay.send(initializeLine);
    relay.readLine();
    const std::string line = sendCommandLine(std::size_t(state.range(0)));
    for (auto _ : state) {
        relay.send(line);
        benchmark::DoNotOptimize(relay.readLine());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(line.size()));
    state.counters["peak_rss_kB"] = double(relay.peakResidentKilobytes());
    relay.finish();
}
BENCHMARK(BM_ToolsCallWithArgumentsRoundTrip)->Arg(64)->Arg(16384)->Unit(benchmark::kMicrosecond);

/// The relay's reading of a tools/call line with arguments of at least as many bytes as the argument
/// says, in this process: the line checked, parsed and its id picked up.
void BM_CallLineRead(benchmark::State& state) {
    const std::string line = sendCommandLine(std::size_t(state.range(0)));
    const std::string_view text(line.data(), line.size() - 1); // without its line break
    for (auto _ : state) {
        benchmark::DoNotOptimize(JSONRPCMessage::read(text));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_CallLineRead)->Arg(64)->Arg(16384)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace corvane

BENCHMARK_MAIN();
