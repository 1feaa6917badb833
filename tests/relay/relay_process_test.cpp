#include "bridge_models/call_bound.hpp"
#include "e2e/test_application_router.hpp"
#include "local_control/fake_local_control_parts.hpp"
#include "local_control/local_control_codec.hpp"
#include "local_control/local_control_server.hpp"
#include "local_control/unix_socket_client.hpp"
#include "support/line_reader.hpp"
#include "support/temporary_folder.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool underSanitizer = true; // its shadow memory does not fit under an address-space limit
#else
constexpr bool underSanitizer = false;
#endif

/// The address space the relay is given where it is limited: what a client's sandbox might allow.
constexpr rlim_t limitedAddressSpace = 1000000000;

/// Answers every request at once with `size` bytes of text.
class LargeAnswerRouter : public LocalControlRouting {
public:
    explicit LargeAnswerRouter(std::size_t size) : text_(size, 'x') {}
    LocalControlResponse route(const LocalControlRequest& request, const CallBound&) override {
        LocalControlResponse response;
        response.requestId = request.requestId;
        response.ok = true;
        response.data.emplace(json{{"text", text_}});
        return response;
    }

private:
    std::string text_;
};

/// A relay process on pipes, started with its own folders and optionally a limited address space.
class RelayProcess {
public:
    RelayProcess(const fs::path& root, std::optional<rlim_t> addressSpace) {
        std::vector<std::string> environment = {std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
        for (const auto& [name, folder] : {std::pair{"TMUX_TMPDIR", "tmux"}, {"XDG_RUNTIME_DIR", "runtime"},
                                          {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
                                          {"TMPDIR", "tmp"}}) {
            environment.push_back(std::string(name) + "=" + (root / folder).string());
        }
        std::vector<char*> envp;
        for (std::string& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        char program[] = CORVANE_RELAY_PROGRAM;
        char* argv[] = {program, nullptr};
        int input[2], output[2], error[2];
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(error, O_CLOEXEC), 0);
        rlimit limit{};
        if (addressSpace) {
            limit = {*addressSpace, *addressSpace};
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            ::dup2(error[1], 2);
            if (addressSpace && ::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(127);
            }
            ::execve(program, argv, envp.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        ::close(error[1]);
        toRelay_ = input[1];
        fromRelay_ = output[0];
        errorsOfRelay_ = error[0];
        output_ = testing::LineReader(fromRelay_);
    }
    ~RelayProcess() {
        closeInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(fromRelay_);
        ::close(errorsOfRelay_);
    }

    /// Writes all of `text`; false once the relay no longer reads.
    bool write(std::string_view text) {
        while (!text.empty()) {
            const ssize_t count = ::write(toRelay_, text.data(), text.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return false;
            }
            text.remove_prefix(std::size_t(count));
        }
        return true;
    }
    void closeInput() {
        if (toRelay_ >= 0) {
            ::close(toRelay_);
            toRelay_ = -1;
        }
    }
    /// The next line the relay wrote; empty once its output has ended, or when it has written
    /// nothing for a minute (a relay that hangs fails the test rather than stopping it).
    std::string readLine() { return output_.next(60000).value_or(""); }
    /// Waits for the relay to end: its wait status and everything it wrote to standard error.
    std::pair<int, std::string> finish() {
        closeInput();
        std::string errors;
        char buffer[4096];
        for (ssize_t count; (count = ::read(errorsOfRelay_, buffer, sizeof buffer)) > 0;) {
            errors.append(buffer, std::size_t(count));
        }
        int status = -1;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return {status, errors};
    }
    /// The relay's wait status once it has ended by itself; none when it still runs after `patience`
    /// (it is then ended).
    std::optional<int> waitForEnd(std::chrono::seconds patience) {
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        int status = -1;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                return std::nullopt; // the destructor ends it
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = -1;
        return status;
    }
    /// The relay's resident memory now, in kB.
    long residentKilobytes() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) {
                return std::stol(line.substr(6));
            }
        }
        return 0;
    }

private:
    pid_t pid_ = -1;
    int toRelay_ = -1;
    int fromRelay_ = -1;
    int errorsOfRelay_ = -1;
    testing::LineReader output_{-1};
};

std::string callLine(int id, const std::string& arguments = "{}", const std::string& tool = "terminal_status") {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
           tool + R"(","arguments":)" + arguments + "}}\n";
}

/// A stand-in application listening in a private folder, and relays started there.
class RelayProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"tmux", "runtime", "data", "config", "tmp"}) {
            fs::create_directory(folder / name);
            fs::permissions(folder / name, fs::perms::owner_all);
        }
    }
    void startApplication(std::shared_ptr<LocalControlRouting> router = std::make_shared<TestApplicationRouter>()) {
        application = std::make_unique<LocalControlServer>(
            std::move(router), folder / "runtime" / "app.corvane.Corvane" / "control-v1.sock", currentDate);
        application->start();
    }
    void TearDown() override { application.reset(); }

    fs::path socketPath() const { return folder / "runtime" / "app.corvane.Corvane" / "control-v1.sock"; }

    /// Directly in /tmp, so that the socket path stays short whatever TMPDIR is.
    TemporaryFolder folder{"/tmp"};
    std::unique_ptr<LocalControlServer> application;
};

/// The relay ended by itself with status 0 and wrote nothing to standard error.
void expectEndedCleanly(const std::pair<int, std::string>& ending) {
    const auto& [status, errors] = ending;
    EXPECT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "");
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_EQ(errors, "");
}

TEST_F(RelayProcessTest, UnderALimitedAddressSpaceEveryPipelinedCallIsAnswered) {
    if (underSanitizer) {
        GTEST_SKIP() << "an address-space limit leaves a sanitizer no room";
    }
    startApplication();
    RelayProcess relay(folder.path(), limitedAddressSpace);
    constexpr int calls = 2000;
    std::thread sender([&relay] {
        std::string lines;
        for (int id = 1; id <= calls; ++id) {
            lines += callLine(id);
        }
        EXPECT_TRUE(relay.write(lines));
    });
    std::vector<bool> answered(calls + 1, false);
    for (int count = 0; count < calls; ++count) {
        const std::string line = relay.readLine();
        ASSERT_FALSE(line.empty()) << "the relay stopped after " << count << " answers";
        const json answer = json::parse(line);
        ASSERT_TRUE(answer.contains("result")) << line;
        EXPECT_EQ(answer["result"]["isError"], false) << line;
        answered.at(answer["id"].get<std::size_t>()) = true;
    }
    sender.join();
    EXPECT_EQ(std::count(answered.begin() + 1, answered.end(), true), calls);
    expectEndedCleanly(relay.finish());
}

TEST_F(RelayProcessTest, PipelinedCallsReachTheApplicationInTheOrderTheyWereSent) {
    auto router = std::make_shared<TestApplicationRouter>();
    startApplication(router);
    RelayProcess relay(folder.path(), std::nullopt);
    // A client that sends "cd build" and then "make clean" without waiting needs them run in that order.
    constexpr int calls = 200;
    std::vector<std::string> commands;
    std::string lines;
    for (int id = 0; id < calls; ++id) {
        char command[16];
        std::snprintf(command, sizeof command, ": SEQ_%04d", id);
        commands.push_back(command);
        lines += callLine(id,
                          json{{"sessionId", TestApplicationRouter::knownSessionId}, {"command", command}}.dump(),
                          "terminal_send_command");
    }
    std::thread sender([&relay, &lines] { EXPECT_TRUE(relay.write(lines)); });
    for (int count = 0; count < calls; ++count) {
        const std::string line = relay.readLine();
        ASSERT_FALSE(line.empty()) << "the relay stopped after " << count << " answers";
        EXPECT_EQ(json::parse(line)["result"]["isError"], false) << line;
    }
    sender.join();
    expectEndedCleanly(relay.finish());
    std::vector<std::string> delivered;
    for (const LocalControlRequest& request : router->requests()) {
        delivered.push_back(request.arguments.at("command").get<std::string>());
    }
    EXPECT_EQ(delivered, commands);
}

TEST_F(RelayProcessTest, ALineLongerThanAnyRequestIsRefusedWithoutBeingHeld) {
    if (underSanitizer) {
        GTEST_SKIP() << "an address-space limit leaves a sanitizer no room";
    }
    startApplication();
    // Read whole, this line of numbers would take more memory than the relay is given.
    RelayProcess relay(folder.path(), limitedAddressSpace);
    std::thread sender([&relay] {
        std::string numbers = "[";
        while (numbers.size() < 50 * 1024 * 1024) {
            numbers += "1234567,";
        }
        numbers += "0]";
        EXPECT_TRUE(relay.write(callLine(1, R"({"numbers":)" + numbers + "}")));
        EXPECT_TRUE(relay.write(callLine(2)));
    });
    EXPECT_EQ(json::parse(relay.readLine()),
              json::parse(R"({"error":{"code":-32600,"message":"Invalid Request"},"jsonrpc":"2.0"})"));
    const json answer = json::parse(relay.readLine());
    EXPECT_EQ(answer["id"], 2);
    EXPECT_EQ(answer["result"]["isError"], false);
    sender.join();
    expectEndedCleanly(relay.finish());
}

TEST_F(RelayProcessTest, AClientThatNeverReadsLeavesTheRelayBoundedAndAlive) {
    startApplication(std::make_shared<LargeAnswerRouter>(20 * 1024));
    RelayProcess relay(folder.path(), std::nullopt);
    constexpr int calls = 5000;
    std::atomic<int> sent = 0;
    std::thread sender([&] {
        for (int id = 1; id <= calls; ++id) {
            if (!relay.write(callLine(id))) {
                return;
            }
            ++sent;
        }
    });
    // The client reads nothing until the relay stops taking its calls (or has taken them all).
    for (int last = -1; sent.load() != last && sent.load() < calls;) {
        last = sent.load();
        std::this_thread::sleep_for(1s);
    }
    const long resident = relay.residentKilobytes();
    EXPECT_LT(sent.load(), calls) << "the relay took every call with none of its answers read";
    // Generous: the relay holds the calls of its queue and an answer per worker, in all a few MiB.
    EXPECT_LT(resident, 64 * 1024) << "kB resident with " << sent.load() << " calls taken";

    int answers = 0;
    while (answers < calls) {
        const std::string line = relay.readLine();
        ASSERT_FALSE(line.empty()) << "the relay stopped after " << answers << " answers";
        EXPECT_EQ(json::parse(line)["result"]["isError"], false);
        ++answers;
    }
    sender.join();
    EXPECT_EQ(answers, calls);
    expectEndedCleanly(relay.finish());
}

TEST_F(RelayProcessTest, AClientThatClosesItsInputAndReadsNothingLeavesNoRelayBehind) {
    // Every answer is larger than the output pipe holds, and none is read.
    startApplication(std::make_shared<LargeAnswerRouter>(200 * 1024));
    RelayProcess relay(folder.path(), std::nullopt);
    std::string lines;
    for (int id = 1; id <= 10; ++id) {
        lines += callLine(id);
    }
    EXPECT_TRUE(relay.write(lines));
    relay.closeInput();
    // The relay ends by itself once its limit after the end of its input has passed.
    const std::optional<int> status = relay.waitForEnd(60s);
    ASSERT_TRUE(status.has_value()) << "the relay went on after its client closed its input";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, 0);
}

TEST_F(RelayProcessTest, ACallTheApplicationHasNoRoomForIsAnsweredAsNeverSentAndTheNextOneRuns) {
    auto router = std::make_shared<testing::FakeRouter>();
    startApplication(router);
    // Every place the application has is taken by a connection in the middle of a request.
    std::vector<std::unique_ptr<UnixSocketConnection>> busy;
    for (std::size_t index = 0; index < LocalControlServer::maximumOpenConnections; ++index) {
        LocalControlRequest held;
        held.requestId = UUID::random();
        held.arguments = json{{"hold", true}};
        busy.push_back(UnixSocketClient::connect(socketPath()));
        busy.back()->writeFrame(LocalControlCodec::frame(held));
    }
    const bool everyPlaceTaken = router->waitUntilHolding(int(LocalControlServer::maximumOpenConnections));
    RelayProcess relay(folder.path(), std::nullopt);
    const std::string refused = everyPlaceTaken && relay.write(callLine(1)) ? relay.readLine() : "";
    router->release();
    ASSERT_TRUE(everyPlaceTaken);
    ASSERT_FALSE(refused.empty());
    const json error = json::parse(refused)["result"]["structuredContent"]["error"];
    EXPECT_EQ(error["code"], "BRIDGE_UNAVAILABLE") << refused;
    EXPECT_EQ(error["retryable"], true) << refused;

    // Answered, the busy connections are idle ones that can make room.
    for (auto& connection : busy) {
        connection->readFrame();
    }
    ASSERT_TRUE(relay.write(callLine(2)));
    const std::string answered = relay.readLine();
    ASSERT_FALSE(answered.empty());
    EXPECT_EQ(json::parse(answered)["result"]["isError"], false) << answered;
    expectEndedCleanly(relay.finish());
}

} // namespace
} // namespace corvane
