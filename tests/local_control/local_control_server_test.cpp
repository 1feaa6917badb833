/*
 * Tests the local-control server over a real Unix socket in a per-test folder. A fake router
 * records requests and can hold them, and a fake client tracker records the client list. SetUp
 * starts a server for every test, and the tests drive it through LocalControlClient or through raw
 * frames on a UnixSocketConnection. They check replies, where the stream ends, what the router
 * recorded (requests and limits) and what the tracker lists. The cases cover connection reuse, the
 * open-connection limit and which connection gives way, frame timeouts, bad frames, log text,
 * cancellation, restarts, client-name cutting and peer-user checks.
 */
#include "local_control/fake_local_control_parts.hpp"
#include "local_control/local_control_client.hpp"
#include "local_control/local_control_codec.hpp"
#include "local_control/local_control_messages.hpp"
#include "local_control/local_control_server.hpp"
#include "local_control/socket_test_folder.hpp"
#include "local_control/unix_socket_client.hpp"
#include "local_control/unix_socket_endpoint.hpp"
#include "local_control/unix_socket_error.hpp"
#include "support/captured_log.hpp"
#include "support/failure_of.hpp"
#include "support/json_value.hpp"
#include "support/open_files.hpp"

#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {
namespace {

using testing::acceptedConnectionsAt;
using testing::FakeClientTracking;
using testing::FakeRouter;
using testing::patience;

// Builds a send-command request with a fresh random id, so two requests built from the same
// arguments still compare unequal and replies can be matched to their request by id. The client
// entry carries this test process's pid, which ConnectedClientsFollowTheOpenConnections later
// expects to see in the tracker's list.
LocalControlRequest requestWith(JSONValue::Object arguments, std::string clientName = "MCP stdio client",
                                std::optional<std::string> version = std::nullopt) {
    LocalControlRequest request;
    request.requestId = UUID::random();
    request.client = {std::move(clientName), std::move(version), static_cast<std::int32_t>(::getpid())};
    request.operation = ToolName::sendCommand;
    request.arguments = std::move(arguments);
    return request;
}

// Runs the action and returns the kind of the first UnixSocketError it throws, or nullopt if it
// returns normally. Any other exception type passes through to the caller untouched.
template <class Action> std::optional<UnixSocketError::Kind> socketErrorOf(Action action) {
    try {
        action();
    } catch (const UnixSocketError& error) {
        return error.kind();
    }
    return std::nullopt;
}

class LocalControlServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The previous handler is kept so TearDown can put it back for the tests that follow in
        // the same process.
        previousPipeHandler = std::signal(SIGPIPE, SIG_DFL); // a broken pipe must not need ignoring
        startServer();
    }
    void TearDown() override {
        // Releasing first lets any request the fake router still holds complete, so destroying the
        // server is not left waiting on a held call.
        router->release();
        server.reset();
        std::signal(SIGPIPE, previousPipeHandler);
    }

    // frameTime is how long a frame may take to arrive whole. The timeout tests restart the server
    // with a short value so a stalled frame is dropped well within the patience.
    void startServer(std::chrono::milliseconds frameTime = LocalControlServer::defaultFrameTime) {
        server = std::make_unique<LocalControlServer>(router, folder.socketPath(), currentDate,
                                                      tracking.get(), CallLimits{}, frameTime);
        server->start();
    }

    /// The connections the server serves right now.
    std::size_t openConnections() const { return acceptedConnectionsAt(folder.socketPath()); }

    /// Waits until the server serves exactly `count` connections.
    bool waitForOpenConnections(std::size_t count) {
        auto deadline = std::chrono::steady_clock::now() + patience;
        // Accepting runs on the server's side asynchronously, so the count is polled every 5 ms
        // until it matches or the shared patience runs out.
        while (openConnections() != count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Gives each test its own socket path, so servers in different tests never share a socket
    // file.
    testing::SocketTestFolder folder;
    // Shared with the server; EachRequestIsRoutedWithItsCallsBound swaps in a new one before it
    // builds a new server, so each case records only its own limits.
    std::shared_ptr<FakeRouter> router = std::make_shared<FakeRouter>();
    std::shared_ptr<FakeClientTracking> tracking = std::make_shared<FakeClientTracking>();
    // Reset and rebuilt by tests that need a different frame time, limits or a server that has not
    // been started yet.
    std::unique_ptr<LocalControlServer> server;
    void (*previousPipeHandler)(int) = SIG_DFL;
};

// The first send makes the only connection, and the second reuses it. The test expects the reply
// data to be the request's arguments written out, and both requests to reach the router in order.
TEST_F(LocalControlServerTest, ClientExchangesRequestsOverOneKeptConnection) {
    LocalControlClient client(folder.socketPath());
    EXPECT_EQ(openConnections(), 0u);
    auto first = requestWith({{"command", JSONValue("ls")}});
    auto response = client.send(first);
    EXPECT_EQ(response.requestId, first.requestId);
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(response.data, WrittenJSON(first.arguments));
    EXPECT_EQ(openConnections(), 1u);

    auto second = requestWith({{"command", JSONValue("pwd")}});
    EXPECT_EQ(client.send(second).requestId, second.requestId);
    EXPECT_EQ(openConnections(), 1u);
    ASSERT_EQ(router->requests().size(), 2u);
    EXPECT_EQ(router->requests()[0], first);
    EXPECT_EQ(router->requests()[1], second);
}

TEST_F(LocalControlServerTest, SlowRequestOfOneRelayDoesNotDelayAnother) {
    LocalControlClient slow(folder.socketPath());
    LocalControlClient quick(folder.socketPath());
    // The slow request carries a hold argument, which the fake router keeps until release(). The
    // quick one must be answered while the slow one is still held, on its own connection.
    auto slowAnswer = std::async(std::launch::async, [&] {
        return slow.send(requestWith({{"hold", true}}));
    });
    ASSERT_TRUE(router->waitUntilHolding(1));

    auto quickAnswer = std::async(std::launch::async, [&] { return quick.send(requestWith({{"n", 2}})); });
    ASSERT_EQ(quickAnswer.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(quickAnswer.get().data, WrittenJSON(nlohmann::json{{"n", 2}}));
    // A zero wait just checks that the slow answer has not arrived yet, without blocking.
    EXPECT_NE(slowAnswer.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    router->release();
    ASSERT_EQ(slowAnswer.wait_for(patience), std::future_status::ready);
    EXPECT_TRUE(slowAnswer.get().ok);
}

TEST_F(LocalControlServerTest, ManyIdleRelaysLeaveANewRelayServed) {
    std::vector<std::unique_ptr<UnixSocketConnection>> idle;
    // Twenty-four connections that never send anything must not keep the server from reading and
    // answering a new client.
    for (int index = 0; index < 24; ++index) {
        idle.push_back(UnixSocketClient::connect(folder.socketPath()));
    }
    LocalControlClient client(folder.socketPath());
    auto answer = std::async(std::launch::async, [&] { return client.send(requestWith({})); });
    ASSERT_EQ(answer.wait_for(patience), std::future_status::ready);
    EXPECT_TRUE(answer.get().ok);
}

/// The frames the connection receives until the end of the stream (the server closed it); none when
/// the stream does not end within the patience.
std::optional<std::vector<FrameBytes>> framesUntilTheEnd(UnixSocketConnection& connection) {
    // The reading runs on a separate thread so the caller can give up after the patience rather
    // than block forever in readFrame.
    auto ended = std::async(std::launch::async, [&] {
        std::vector<FrameBytes> frames;
        // Reads frames until some UnixSocketError ends the loop. Only the disconnected kind counts
        // as the end of the stream; any other kind yields nullopt.
        const auto end = socketErrorOf([&] {
            while (true) {
                frames.push_back(connection.readFrame());
            }
        });
        return end == UnixSocketError::Kind::disconnected ? std::optional(frames) : std::nullopt;
    });
    // On timeout the connection is shut down so the blocked readFrame throws and the thread ends.
    // The future from std::async would otherwise block in its destructor.
    if (ended.wait_for(patience) != std::future_status::ready) {
        connection.shutdown();
        ended.wait();
        return std::nullopt;
    }
    return ended.get();
}

/// Whether the connection sees the end of the stream within the patience, with nothing before it.
bool endsUnanswered(UnixSocketConnection& connection) {
    // A timeout yields nullopt, which never equals an empty vector, so this is true only for a
    // prompt end with no frame before it.
    return framesUntilTheEnd(connection) == std::vector<FrameBytes>{};
}

/// Whether the connection is told it was refused unread, and then sees the end of the stream.
bool isRefusedUnread(UnixSocketConnection& connection) {
    // Expects exactly one frame before the end: the codec's refusal frame, sent without the
    // request being read.
    return framesUntilTheEnd(connection) == std::vector<FrameBytes>{LocalControlCodec::refusalFrame()};
}

// With a limit of N, the loop opens N+1 silent connections after the relay's, so N+2 in all, two
// past the limit. The relay's connection, idle since its first call, gives way first, then
// idle[0].
TEST_F(LocalControlServerTest, PastTheConnectionLimitTheConnectionIdleLongestMakesRoom) {
    // The oldest idle connection is a relay's, kept from its first call.
    LocalControlClient relay(folder.socketPath());
    EXPECT_TRUE(relay.send(requestWith({})).ok);
    std::vector<std::unique_ptr<UnixSocketConnection>> idle;
    for (std::size_t index = 1; index < LocalControlServer::maximumOpenConnections + 2; ++index) {
        idle.push_back(UnixSocketClient::connect(folder.socketPath()));
    }
    // Every connection past the limit let in another one go: the relay's, then the oldest silent one.
    EXPECT_TRUE(endsUnanswered(*idle[0]));
    // After both connections are closed, the count settles back at the limit.
    ASSERT_TRUE(waitForOpenConnections(LocalControlServer::maximumOpenConnections));

    // A new relay gets in, and the relay whose connection was closed connects anew at its next call.
    LocalControlClient newcomer(folder.socketPath());
    // The newcomer pushes the count past the limit again, so idle[1] is closed. The relay's next
    // call reconnects and closes idle[2]. The router has then seen three requests: the relay's
    // first, the newcomer's and the relay's second.
    EXPECT_TRUE(newcomer.send(requestWith({{"n", 1}})).ok);
    EXPECT_TRUE(endsUnanswered(*idle[1]));
    EXPECT_TRUE(relay.send(requestWith({{"n", 2}})).ok);
    EXPECT_TRUE(endsUnanswered(*idle[2]));
    EXPECT_EQ(openConnections(), LocalControlServer::maximumOpenConnections);
    EXPECT_EQ(router->requests().size(), 3u);
}

// The busy connection plus N-1 idle ones fill the limit exactly, and the relay's connection is one
// too many. The busy one is the oldest, yet idle[0] is the one closed.
TEST_F(LocalControlServerTest, AConnectionInTheMiddleOfARequestIsNeverClosedToMakeRoom) {
    auto busy = UnixSocketClient::connect(folder.socketPath());
    auto held = requestWith({{"hold", true}});
    busy->writeFrame(LocalControlCodec::frame(held));
    ASSERT_TRUE(router->waitUntilHolding(1));
    std::vector<std::unique_ptr<UnixSocketConnection>> idle;
    for (std::size_t index = 1; index < LocalControlServer::maximumOpenConnections; ++index) {
        idle.push_back(UnixSocketClient::connect(folder.socketPath()));
    }
    ASSERT_TRUE(waitForOpenConnections(LocalControlServer::maximumOpenConnections));

    LocalControlClient relay(folder.socketPath());
    auto answer = std::async(std::launch::async, [&] { return relay.send(requestWith({})); });
    // The busy connection is the oldest; the oldest idle one goes instead.
    EXPECT_TRUE(endsUnanswered(*idle[0]));
    router->release();
    // Once released, the held request is still answered on its own connection, so being the oldest
    // did not close it.
    EXPECT_EQ(LocalControlCodec::decode<LocalControlResponse>(busy->readFrame()).requestId, held.requestId);
    ASSERT_EQ(answer.wait_for(patience), std::future_status::ready);
    EXPECT_TRUE(answer.get().ok);
}

// Fills every slot with a held request, so no connection is idle and none can give way; a newcomer
// then has nothing to evict.
TEST_F(LocalControlServerTest, WithEveryConnectionInTheMiddleOfARequestANewOneIsClosedAtOnce) {
    std::vector<std::unique_ptr<UnixSocketConnection>> busy;
    for (std::size_t index = 0; index < LocalControlServer::maximumOpenConnections; ++index) {
        busy.push_back(UnixSocketClient::connect(folder.socketPath()));
        busy.back()->writeFrame(LocalControlCodec::frame(requestWith({{"hold", true}})));
    }
    ASSERT_TRUE(router->waitUntilHolding(int(LocalControlServer::maximumOpenConnections)));

    auto extra = UnixSocketClient::connect(folder.socketPath());
    // The extra connection gets the refusal frame and is closed, and the count stays at the limit.
    EXPECT_TRUE(isRefusedUnread(*extra));
    EXPECT_EQ(openConnections(), LocalControlServer::maximumOpenConnections);
    // A relay refused so knows that its request was not read: it may go out again.
    LocalControlClient relay(folder.socketPath());
    // The client must report the refusal as something other than UnansweredRequestError, since
    // that error means the request may have run. An answer here would mean the limit was not kept.
    try {
        relay.send(requestWith({}));
        ADD_FAILURE() << "a request was answered with no room for it";
    } catch (const UnansweredRequestError& error) {
        ADD_FAILURE() << "taken for a request that may have run: " << error.what();
    } catch (const std::exception&) {
        // refused unread, or refused at the request's first byte
    }
    router->release();
    // Every held request is still answered once released.
    for (auto& connection : busy) {
        EXPECT_TRUE(LocalControlCodec::decode<LocalControlResponse>(connection->readFrame()).ok);
    }
}

TEST_F(LocalControlServerTest, AFrameThatDoesNotArriveWholeInTimeIsDroppedWithItsConnection) {
    server.reset();
    startServer(std::chrono::milliseconds(200));
    testing::CapturedLog log("info");
    // The request text holds a marker so the test can check that no log line repeats the payload.
    const FrameBytes whole = LocalControlCodec::frame(requestWith({{"command", JSONValue("secret-words")}}));
    struct Case {
        const char* what;
        std::size_t bytesSent;
    };
    // The first two cases show the length field is four bytes. Each case stops at a different
    // point: inside the length field, right after it, halfway into the payload, and one byte
    // short.
    const Case cases[] = {
        {"half of the length field", 2},
        {"the length field alone", 4},
        {"half of the payload", whole.size() / 2},
        {"all but the last byte", whole.size() - 1},
    };
    std::vector<std::unique_ptr<UnixSocketConnection>> stalled;
    for (const Case& item : cases) {
        stalled.push_back(UnixSocketClient::connect(folder.socketPath()));
        // writeFrame sends the given bytes as they are, so a slice of a framed request arrives as
        // a partial frame.
        stalled.back()->writeFrame(FrameBytes(whole.begin(), whole.begin() + std::ptrdiff_t(item.bytesSent)));
    }
    for (std::size_t index = 0; index < stalled.size(); ++index) {
        SCOPED_TRACE(cases[index].what);
        EXPECT_TRUE(endsUnanswered(*stalled[index]));
    }
    EXPECT_TRUE(router->requests().empty());
    // One log line per dropped connection, and none of them carries the marker.
    EXPECT_EQ(log.linesContaining("stopped in the middle of a frame"), int(std::size(cases)));
    EXPECT_EQ(log.linesContaining("secret-words"), 0);
    // The server goes on serving whole frames.
    LocalControlClient client(folder.socketPath());
    EXPECT_TRUE(client.send(requestWith({})).ok);
}

TEST_F(LocalControlServerTest, ConnectionsStalledMidFrameInEveryPlaceMakeRoomOnceTheirTimeRunsOut) {
    server.reset();
    startServer(std::chrono::milliseconds(300));
    const FrameBytes whole = LocalControlCodec::frame(requestWith({}));
    std::vector<std::unique_ptr<UnixSocketConnection>> stalled;
    // Every slot is filled with a connection stalled two bytes into its length field. With a 300
    // ms frame time all must be closed, leaving room for a relay.
    for (std::size_t index = 0; index < LocalControlServer::maximumOpenConnections; ++index) {
        stalled.push_back(UnixSocketClient::connect(folder.socketPath()));
        stalled.back()->writeFrame(FrameBytes(whole.begin(), whole.begin() + 2));
    }
    ASSERT_TRUE(waitForOpenConnections(0)) << openConnections() << " stalled connections held on";
    LocalControlClient relay(folder.socketPath());
    EXPECT_TRUE(relay.send(requestWith({})).ok);
    EXPECT_EQ(router->requests().size(), 1u);
}

TEST_F(LocalControlServerTest, TwoFramesWrittenBackToBackAreAnsweredInOrder) {
    auto connection = UnixSocketClient::connect(folder.socketPath());
    auto first = requestWith({{"n", 1}});
    auto second = requestWith({{"n", 2}});
    auto bytes = LocalControlCodec::frame(first);
    auto more = LocalControlCodec::frame(second);
    // Both frames go out in a single write, so the server must keep the bytes after the first
    // frame and answer the second without more input arriving.
    bytes.insert(bytes.end(), more.begin(), more.end());
    connection->writeFrame(bytes);
    EXPECT_EQ(LocalControlCodec::decode<LocalControlResponse>(connection->readFrame()).requestId,
              first.requestId);
    EXPECT_EQ(LocalControlCodec::decode<LocalControlResponse>(connection->readFrame()).requestId,
              second.requestId);
}

TEST_F(LocalControlServerTest, BadFramesCloseTheConnectionUnansweredAndReachNoRouter) {
    auto valid = requestWith({}).jsonText();
    std::string unknownOperation = valid;
    // The operation name is 21 characters long; only its last letter is changed, so the JSON stays
    // well-formed but names no known operation.
    unknownOperation.replace(unknownOperation.find("terminal_send_command"), 21, "terminal_send_commanx");
    struct Case {
        const char* name;
        FrameBytes bytes;
    };
    // Each case covers a different way a frame can be unusable: wrong fields, not JSON, invalid
    // text, an unknown operation, a zero length and a length past what the server accepts.
    const Case cases[] = {
        {"empty object", LocalControlCodec::framePayload("{}")},
        {"not JSON", LocalControlCodec::framePayload("hello")},
        {"bad UTF-8", FrameBytes{0, 0, 0, 2, 0xC3, 0x28}},
        {"unknown operation", LocalControlCodec::framePayload(unknownOperation)},
        {"length 0", FrameBytes{0, 0, 0, 0}},
        {"length 2097152", FrameBytes{0, 0x20, 0, 0, '{'}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Each case uses its own connection, since a bad frame closes the one it came on.
        auto connection = UnixSocketClient::connect(folder.socketPath());
        connection->writeFrame(item.bytes);
        EXPECT_EQ(socketErrorOf([&] { connection->readFrame(); }), UnixSocketError::Kind::disconnected);
    }
    // No bad frame reaches the router, and none adds a client to the tracker's list.
    EXPECT_TRUE(router->requests().empty());
    EXPECT_TRUE(tracking->clients().empty());
}

TEST_F(LocalControlServerTest, AConnectionClosedForAnUnreadableRequestIsLoggedOnceWithoutItsText) {
    testing::CapturedLog log("info");
    auto connection = UnixSocketClient::connect(folder.socketPath());
    // The JSON is cut off inside a string, so it cannot be parsed, and it still holds the marker
    // text.
    connection->writeFrame(LocalControlCodec::framePayload(R"({"arguments":{"command":"secret-words)"));
    // The server logs before it closes the connection, so the line is there once the end is seen.
    EXPECT_EQ(socketErrorOf([&] { connection->readFrame(); }), UnixSocketError::Kind::disconnected);

    const auto lines = log.lines();
    // Exactly one line is logged for the closed connection.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("control warning: a local-control connection was closed: the message could not "
                            "be read"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[0].find("secret-words"), std::string::npos) << lines[0];
}

TEST_F(LocalControlServerTest, RelayClosingMidRequestEndsOnlyItsConnection) {
    auto leaving = UnixSocketClient::connect(folder.socketPath());
    auto held = requestWith({{"hold", true}});
    // The relay sends a held request and then goes away before the answer.
    leaving->writeFrame(LocalControlCodec::frame(held));
    ASSERT_TRUE(router->waitUntilHolding(1));
    leaving.reset();
    router->release();
    // The held call finishing with its peer gone closes only that connection; the server keeps
    // serving, as the next send shows.
    ASSERT_TRUE(waitForOpenConnections(0));

    LocalControlClient client(folder.socketPath());
    EXPECT_TRUE(client.send(requestWith({})).ok);
    // The held request did reach the router before its relay left.
    EXPECT_EQ(router->requests().front(), held);
}

TEST_F(LocalControlServerTest, ARequestWhoseRelayHungUpBeforeItWasReadIsNotStarted) {
    // A stopped application: it listens, but accepts and reads nothing until it goes on.
    server.reset();
    // Built but not started, so the connections below wait unaccepted and unread. This server also
    // uses the default frame time.
    server = std::make_unique<LocalControlServer>(router, folder.socketPath(), currentDate, tracking.get());
    std::vector<std::unique_ptr<UnixSocketConnection>> shutDown;
    for (int index = 0; index < 3; ++index) {
        auto relay = UnixSocketClient::connect(folder.socketPath());
        relay->writeFrame(LocalControlCodec::frame(requestWith({{"command", JSONValue("echo given up")}})));
        if (index == 0) {
            // A full shutdown ends both directions. The connection stays open so the server sees a
            // shut socket rather than a closed one.
            relay->shutdown(); // as a cancelled call leaves its connection
            shutDown.push_back(std::move(relay));
        } // else closed, as by a relay that gave up and ended
    }
    // A relay that has only stopped writing still waits for its answer.
    auto halfClosed = UnixSocketClient::connect(folder.socketPath());
    auto waiting = requestWith({{"command", JSONValue("echo waited for")}});
    halfClosed->writeFrame(LocalControlCodec::frame(waiting));
    // Shutting only the write side ends the request stream, but the relay can still read the
    // answer.
    ASSERT_EQ(::shutdown(halfClosed->descriptor(), SHUT_WR), 0);

    server->start();
    // Only the half-closed relay is answered. The three requests whose relays hung up before being
    // read are never routed, as the router's list shows below.
    EXPECT_EQ(LocalControlCodec::decode<LocalControlResponse>(halfClosed->readFrame()).requestId,
              waiting.requestId);
    LocalControlClient client(folder.socketPath());
    auto later = requestWith({});
    EXPECT_TRUE(client.send(later).ok);
    halfClosed.reset();
    // Only the LocalControlClient's connection remains once the half-closed one is gone.
    ASSERT_TRUE(waitForOpenConnections(1));
    EXPECT_EQ(router->requests(), (std::vector<LocalControlRequest>{waiting, later}));
}

// Each request read is routed with its call's bound: its tool's limit (the server's, or those it is
// given) from then on, cancelled once its relay closes the connection.
TEST_F(LocalControlServerTest, EachRequestIsRoutedWithItsCallsBound) {
    // Each case lists the limits given to the server (none means the application's) and the limits
    // the router should see for a command call and for a screen capture.
    const struct {
        const char* name;
        std::optional<CallLimits> limits;
        std::chrono::milliseconds command;
        std::chrono::milliseconds capture;
    } cases[] = {
        {"the limits of the application", std::nullopt, CallBound::toolCallLimit,
         CallBound::captureCallLimit},
        {"limits given", CallLimits{std::chrono::milliseconds(700), std::chrono::milliseconds(900)},
         std::chrono::milliseconds(700), std::chrono::milliseconds(900)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        server.reset();
        router = std::make_shared<FakeRouter>();
        // Only the server constructor that takes limits is given any; the other falls back to the
        // CallBound defaults.
        server = test.limits ? std::make_unique<LocalControlServer>(router, folder.socketPath(), currentDate,
                                                                    tracking.get(), *test.limits)
                             : std::make_unique<LocalControlServer>(router, folder.socketPath(), currentDate,
                                                                    tracking.get());
        server->start();
        LocalControlClient client(folder.socketPath());
        auto capture = requestWith({});
        capture.operation = ToolName::captureScreen;
        ASSERT_TRUE(client.send(requestWith({})).ok);
        ASSERT_TRUE(client.send(capture).ok);
        // The router records one limit per routed call, so the two sends give exactly these two
        // entries, in order.
        EXPECT_EQ(router->limits(), (std::vector<std::chrono::milliseconds>{test.command, test.capture}));
    }

    // This runs against the last server built, the one with given limits.
    auto leaving = UnixSocketClient::connect(folder.socketPath());
    leaving->writeFrame(LocalControlCodec::frame(requestWith({{"hold", true}})));
    ASSERT_TRUE(router->waitUntilHolding(1));
    leaving.reset(); // as a relay whose client cancelled the call
    // Closing the connection while its request is held must cancel the call the router is holding.
    EXPECT_TRUE(router->waitUntilCancelledWhileHeld(1));
}

TEST_F(LocalControlServerTest, ClientReconnectsAfterTheServerRestarts) {
    LocalControlClient client(folder.socketPath());
    EXPECT_TRUE(client.send(requestWith({})).ok);

    server.reset();
    // The kept connection goes to a server that no longer exists, so the send fails with a POSIX
    // error.
    EXPECT_EQ(testing::failureOf([&] { client.send(requestWith({})); }).domain,
              platform_error_domains::posix);
    // The connection that failed is dropped: the next call connects anew.
    EXPECT_EQ(testing::failureOf([&] { client.send(requestWith({})); }),
              systemCallError(ENOENT, "connect " + folder.socketPath().string()));
    startServer();
    EXPECT_TRUE(client.send(requestWith({})).ok);
}

TEST_F(LocalControlServerTest, AfterARestartTheFirstCallReachesTheNewServer) {
    LocalControlClient client(folder.socketPath());
    EXPECT_TRUE(client.send(requestWith({})).ok);
    // Here the new server is up before each call, so a connection left over from the old server
    // must not surface as a failure. One request before the loop plus ten in it makes 11.
    for (int restart = 0; restart < 10; ++restart) {
        server.reset();
        startServer();
        auto call = requestWith({{"restart", restart}});
        EXPECT_EQ(client.send(call).requestId, call.requestId) << restart;
    }
    EXPECT_EQ(router->requests().size(), 11u);
}

TEST_F(LocalControlServerTest, ConcurrentCallsOfOneClientShareItsConnection) {
    LocalControlClient client(folder.socketPath());
    std::vector<std::future<LocalControlResponse>> answers;
    std::vector<UUID> ids;
    for (int index = 0; index < 8; ++index) {
        auto request = requestWith({{"n", index}});
        ids.push_back(request.requestId);
        // The request is captured by value because the loop's variable ends before the thread may
        // run.
        answers.push_back(
            std::async(std::launch::async, [&client, request] { return client.send(request); }));
    }
    for (std::size_t index = 0; index < answers.size(); ++index) {
        ASSERT_EQ(answers[index].wait_for(patience), std::future_status::ready);
        EXPECT_EQ(answers[index].get().requestId, ids[index]);
    }
    // All eight calls shared one connection, so the tracker lists one client.
    EXPECT_EQ(openConnections(), 1u);
    EXPECT_EQ(tracking->clients().size(), 1u);
}

TEST_F(LocalControlServerTest, ConnectedClientsFollowTheOpenConnections) {
    auto before = currentDate();
    auto client = std::make_unique<LocalControlClient>(folder.socketPath());
    // The client is listed after its first request, with that request's name and version and the
    // peer's pid and effective user id.
    client->send(requestWith({}, "first name", "1.0"));
    auto clients = tracking->clients();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].name, "first name");
    EXPECT_EQ(clients[0].version, "1.0");
    EXPECT_EQ(clients[0].processId, ::getpid());
    EXPECT_EQ(clients[0].effectiveUserId, ::geteuid());
    EXPECT_GE(clients[0].connectedAt, before);
    EXPECT_GE(clients[0].lastSeenAt, clients[0].connectedAt);

    // A later request on the same connection replaces the name and clears the version, since this
    // request has none. The connection id and connect time stay the same.
    client->send(requestWith({}, "later name"));
    auto updated = tracking->clients();
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].connectionId, clients[0].connectionId);
    EXPECT_EQ(updated[0].name, "later name");
    EXPECT_EQ(updated[0].version, std::nullopt);
    EXPECT_EQ(updated[0].connectedAt, clients[0].connectedAt);

    LocalControlClient other(folder.socketPath());
    other.send(requestWith({}));
    EXPECT_EQ(tracking->clients().size(), 2u);

    // Closing the first client's connection takes it off the list. The entry left is the other
    // client's, with a different connection id.
    client.reset();
    EXPECT_TRUE(tracking->waitForClientCount(1));
    EXPECT_NE(tracking->clients()[0].connectionId, clients[0].connectionId);
}

// Concatenates count copies of text; used to build names of a given byte length.
std::string repeated(const std::string& text, std::size_t count) {
    std::string result;
    for (std::size_t index = 0; index < count; ++index) {
        result += text;
    }
    return result;
}

TEST_F(LocalControlServerTest, LongClientNamesAreCutOnACharacterBoundaryInTheClientList) {
    const std::size_t limit = LocalControlServer::maximumClientNameBytes;
    ASSERT_EQ(limit, 256u);
    struct Case {
        const char* what;
        std::string sent;
        std::string listed;
    };
    // With a 256-byte limit, cuts land on character boundaries. For é (two bytes in UTF-8): 1 +
    // 2×127 = 255 bytes, and one more would make 257, so 127 are kept. For the four-byte emoji: 3
    // + 4×63 = 255, and a 64th would make 259. The 200000 copies of é make about 400 KB.
    const Case cases[] = {
        {"short", "MCP stdio client", "MCP stdio client"},
        {"exactly the limit", std::string(256, 'a'), std::string(256, 'a')},
        {"one byte over", std::string(257, 'a'), std::string(256, 'a')},
        {"400 KB with a two-byte character across the limit", "a" + repeated("\u00e9", 200000),
         "a" + repeated("\u00e9", 127)},
        {"four-byte characters", "aaa" + repeated("\U0001F600", 100), "aaa" + repeated("\U0001F600", 63)},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        {
            LocalControlClient client(folder.socketPath());
            ASSERT_TRUE(client.send(requestWith({}, item.sent, item.sent)).ok);
            auto clients = tracking->clients();
            ASSERT_EQ(clients.size(), 1u);
            EXPECT_EQ(clients[0].name, item.listed);
            EXPECT_EQ(clients[0].version, item.listed);
        }
        ASSERT_TRUE(tracking->waitForClientCount(0));
    }
    // The router still sees the name as it was sent.
    EXPECT_EQ(router->requests().back().client.name, cases[4].sent);
}

TEST_F(LocalControlServerTest, ConnectionThatNeverSendsARequestIsNotListed) {
    auto silent = UnixSocketClient::connect(folder.socketPath());
    // The connection is accepted, but with no request it has no name, so it is not listed.
    ASSERT_TRUE(waitForOpenConnections(1));
    EXPECT_TRUE(tracking->clients().empty());
}

TEST_F(LocalControlServerTest, StoppingEndsIdleAndBusyConnectionsAndEmptiesTheList) {
    LocalControlClient idle(folder.socketPath());
    idle.send(requestWith({}));
    auto busy = UnixSocketClient::connect(folder.socketPath());
    busy->writeFrame(LocalControlCodec::frame(requestWith({{"hold", true}})));
    ASSERT_TRUE(router->waitUntilHolding(1));

    // stop() runs on its own thread because it does not finish while the held request is still
    // held; release() lets it complete.
    auto stopped = std::async(std::launch::async, [&] { server->stop(); });
    router->release();
    ASSERT_EQ(stopped.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(openConnections(), 0u);
    EXPECT_TRUE(tracking->clients().empty());
    // The held request may have been answered before the connection was shut; nothing follows.
    auto ended = socketErrorOf([&] {
        busy->readFrame();
        busy->readFrame();
    });
    EXPECT_EQ(ended, UnixSocketError::Kind::disconnected);
    server->start(); // does nothing once stopped
}

TEST_F(LocalControlServerTest, ServersStartAndStopManyTimes) {
    for (int round = 0; round < 25; ++round) {
        server.reset();
        startServer();
        LocalControlClient client(folder.socketPath());
        ASSERT_TRUE(client.send(requestWith({{"round", round}})).ok);
        // The idle connection closes at the end of each round, possibly before the server accepts
        // it, and the next round's reset must still tear the server down cleanly.
        auto idle = UnixSocketClient::connect(folder.socketPath());
    }
}

TEST_F(LocalControlServerTest, PeerOfAnotherUserIsClosedAndALaterRelayServed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "connecting as another user needs root";
    }
    // Let the other user reach the socket at all; the peer check is what must stop it.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(folder.socketPath().parent_path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(folder.socketPath().c_str(), 0666), 0);
    // The address is built before fork because the child makes only system calls.
    sockaddr_un address = UnixSocketEndpoint::socketAddress(folder.socketPath());

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here on: the parent has threads.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(10);
        }
        int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::_exit(11);
        }
        char byte;
        ::_exit(::read(descriptor, &byte, 1) == 0 ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no user switch, 11: no connect, 12: not closed at once";

    // A relay of the same user is still served after the refused peer, and the tracker lists only
    // this one client.
    LocalControlClient client(folder.socketPath());
    EXPECT_TRUE(client.send(requestWith({})).ok);
    EXPECT_EQ(tracking->clients().size(), 1u);
}

} // namespace
} // namespace corvane
