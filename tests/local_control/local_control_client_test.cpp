#include "local_control/fake_local_control_parts.hpp"
#include "local_control/local_control_client.hpp"
#include "local_control/local_control_codec.hpp"
#include "local_control/local_control_messages.hpp"
#include "local_control/socket_test_folder.hpp"
#include "local_control/unix_socket_client.hpp"
#include "local_control/unix_socket_error.hpp"
#include "local_control/unix_socket_server.hpp"
#include "support/failure_of.hpp"
#include "support/full_listen_backlog.hpp"
#include "support/json_value.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>

namespace corvane {
namespace {

LocalControlRequest sampleRequest() {
    LocalControlRequest request;
    request.requestId = UUID::random();
    request.client = {"MCP stdio client", std::nullopt, 1};
    request.operation = ToolName::status;
    return request;
}

FrameBytes responseFrame(UUID requestId) {
    LocalControlResponse response;
    response.requestId = requestId;
    response.ok = true;
    return LocalControlCodec::frame(response);
}

/// Plays the application by hand on a listening socket.
class LocalControlClientTest : public ::testing::Test {
protected:
    testing::SocketTestFolder folder;
    std::unique_ptr<LocalControlClient> client = std::make_unique<LocalControlClient>(folder.socketPath());

    /// Runs `application` on the next accepted connection, on a thread of its own.
    std::future<void> serveOnce(UnixSocketServer& server,
                                std::function<void(std::unique_ptr<UnixSocketConnection>)> application) {
        return std::async(std::launch::async,
                          [&server, application] { application(server.acceptConnection()); });
    }

    /// Makes one call that the application answers on a connection it accepts anew.
    void expectAnsweredOnANewConnection(UnixSocketServer& server) {
        auto request = sampleRequest();
        auto answering = serveOnce(server, [&](auto connection) {
            connection->readFrame();
            connection->writeFrame(responseFrame(request.requestId));
        });
        EXPECT_EQ(client->send(request).requestId, request.requestId);
        answering.get();
    }
};

TEST_F(LocalControlClientTest, CreatingConnectsToNothingAndAFirstCallWithoutApplicationFails) {
    // The first call is the first to connect.
    EXPECT_EQ(testing::failureOf([&] { client->send(sampleRequest()); }),
              systemCallError(ENOENT, "connect " + folder.socketPath().string()));

    UnixSocketServer server(folder.socketPath());
    auto request = sampleRequest();
    auto application = serveOnce(server, [&](auto connection) {
        EXPECT_EQ(LocalControlCodec::decode<LocalControlRequest>(connection->readFrame()), request);
        connection->writeFrame(responseFrame(request.requestId));
        connection->readFrame(); // the next call comes on the connection kept
        connection->writeFrame(responseFrame(request.requestId));
        EXPECT_THROW(connection->readFrame(), UnixSocketError); // the test ends the client
    });
    EXPECT_EQ(client->send(request).requestId, request.requestId);
    EXPECT_EQ(client->send(request).requestId, request.requestId);
    client.reset();
    ASSERT_EQ(application.wait_for(testing::patience), std::future_status::ready);
}

TEST_F(LocalControlClientTest,
       ApplicationClosingWithoutAnswerLeavesTheCallUnansweredAndTheNextCallReconnects) {
    UnixSocketServer server(folder.socketPath());
    auto closing = serveOnce(server, [](auto connection) { connection->readFrame(); });
    try {
        client->send(sampleRequest());
        ADD_FAILURE() << "no answer came";
    } catch (const UnansweredRequestError& error) {
        EXPECT_NE(std::string(error.what()).find("closed"), std::string::npos) << error.what();
    }
    closing.get();

    expectAnsweredOnANewConnection(server);
}

TEST_F(LocalControlClientTest, ACallWhoseKeptConnectionTurnsOutClosedGoesOutOnceOnAFreshOne) {
    // Nothing of the call reached the application, so it goes out again: after the application
    // restarted (the kept connection is closed at its other end), or when the application let the
    // idle connection go and a write is refused at its first byte while the connection looks open.
    struct Case {
        const char* what;
        std::function<void(std::unique_ptr<UnixSocketConnection>&)> endOfKeptConnection;
    };
    const Case cases[] = {
        {"closed", [](auto& connection) { connection.reset(); }},
        {"shut for reading", [](auto& connection) { ::shutdown(connection->descriptor(), SHUT_RD); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnixSocketServer server(folder.socketPath());
        client = std::make_unique<LocalControlClient>(folder.socketPath());
        auto first = sampleRequest();
        std::unique_ptr<UnixSocketConnection> kept;
        auto firstRound = serveOnce(server, [&](auto connection) {
            connection->readFrame();
            connection->writeFrame(responseFrame(first.requestId));
            kept = std::move(connection);
        });
        EXPECT_EQ(client->send(first).requestId, first.requestId);
        firstRound.get();
        c.endOfKeptConnection(kept);
        std::vector<UUID> received;
        auto second = sampleRequest();
        auto answering = serveOnce(server, [&](auto connection) {
            received.push_back(LocalControlCodec::decode<LocalControlRequest>(connection->readFrame()).requestId);
            connection->writeFrame(responseFrame(second.requestId));
        });
        try {
            EXPECT_EQ(client->send(second).requestId, second.requestId);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the call failed: " << error.what();
            UnixSocketClient::connect(folder.socketPath()); // ends the application's wait
        }
        answering.wait();
        EXPECT_EQ(received, std::vector<UUID>{second.requestId});
    }
}

TEST_F(LocalControlClientTest, ARequestRefusedUnreadGoesOutOnceMoreAndThenFailsAsNeverSent) {
    // The application has no room: it closes each new connection once the request is there, unread.
    UnixSocketServer server(folder.socketPath());
    auto refusing = std::async(std::launch::async, [&server] {
        for (int connection = 0; connection < 2; ++connection) {
            auto refused = server.acceptConnection();
            refused->waitUntilReadable();
            refused->refuse();
        }
    });
    std::optional<UnixSocketError::Kind> failure;
    try {
        client->send(sampleRequest());
    } catch (const UnixSocketError& error) {
        failure = error.kind();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "taken for another failure: " << error.what();
    }
    EXPECT_EQ(failure, UnixSocketError::Kind::refused);
    ASSERT_EQ(refusing.wait_for(testing::patience), std::future_status::ready);
    refusing.get();

    expectAnsweredOnANewConnection(server);
}

TEST_F(LocalControlClientTest, AnAnswerToAnotherRequestIsUnreadableAndLaterAnswersAreNotShifted) {
    UnixSocketServer server(folder.socketPath());
    auto first = sampleRequest();
    auto second = sampleRequest();
    auto third = sampleRequest();
    // A faulty application answers the first request twice on the one connection.
    auto twice = serveOnce(server, [&](auto connection) {
        connection->readFrame();
        FrameBytes frames = responseFrame(first.requestId);
        const FrameBytes again = responseFrame(first.requestId);
        frames.insert(frames.end(), again.begin(), again.end());
        connection->writeFrame(frames);
        EXPECT_THROW(connection->readFrame(), UnixSocketError); // the client hangs up
    });
    EXPECT_EQ(client->send(first).requestId, first.requestId);
    // The answer left over answers nothing: the next call goes out on a fresh connection instead.
    auto answering = serveOnce(server, [&](auto connection) {
        connection->readFrame();
        connection->writeFrame(responseFrame(second.requestId));
        connection->readFrame();
        connection->writeFrame(responseFrame(second.requestId)); // the third call's answer, wrong
        EXPECT_THROW(connection->readFrame(), UnixSocketError);
    });
    EXPECT_EQ(client->send(second).requestId, second.requestId);
    twice.get();
    // An answer to another request, come once the call was written, leaves the call unanswered.
    EXPECT_THROW(client->send(third), UnansweredRequestError);
    answering.get();

    expectAnsweredOnANewConnection(server);
}

TEST_F(LocalControlClientTest, OversizedRequestFailsBeforeWritingAndCostsTheConnection) {
    UnixSocketServer server(folder.socketPath());
    std::promise<bool> sawEndOfStream;
    auto application = serveOnce(server, [&](auto connection) {
        auto frame = connection->readFrame();
        connection->writeFrame(
            responseFrame(LocalControlCodec::decode<LocalControlRequest>(frame).requestId));
        try {
            connection->readFrame();
            sawEndOfStream.set_value(false);
        } catch (const UnixSocketError& error) {
            sawEndOfStream.set_value(error.kind() == UnixSocketError::Kind::disconnected);
        }
    });
    client->send(sampleRequest());

    auto large = sampleRequest();
    large.arguments["text"] = JSONValue(std::string(LocalControlCodec::maximumPayloadSize, 'a'));
    try {
        client->send(large);
        ADD_FAILURE() << "the request is too large";
    } catch (const LocalControlCodecError& error) {
        EXPECT_EQ(error.kind(), LocalControlCodecError::Kind::frameTooLarge);
    }
    EXPECT_TRUE(sawEndOfStream.get_future().get());
    application.get();
    expectAnsweredOnANewConnection(server);
}

TEST_F(LocalControlClientTest, AnAnswerThatCannotBeReadLeavesTheCallUnansweredAndDropsTheConnection) {
    UnixSocketServer server(folder.socketPath());
    const std::string id = R"("requestId":"0F8E2A4C-1B2D-4E5F-8A9B-0C1D2E3F4A5B")";
    for (const std::string& payload : std::vector<std::string>{
             R"({"ok":true})",
             R"({"data":{"a":1},"ok":true,"warnings":[]})",
             R"({"data":{"a":1},"ok":1,)" + id + R"(,"warnings":[]})",
             R"({"data":{"a":1},"ok":true,)" + id + R"(,"warnings":[]}})",
             "{\"data\":\"\xff\",\"ok\":true," + id + R"(,"warnings":[]})",
             "{\"data\":\"\xed\xa0\x80\",\"ok\":true," + id + R"(,"warnings":[]})",
             "{\"data\":\"\xe2\x82\",\"ok\":true," + id + R"(,"warnings":[]})",
         }) {
        auto application = serveOnce(server, [payload](auto connection) {
            connection->readFrame();
            connection->writeFrame(LocalControlCodec::framePayload(payload));
            EXPECT_THROW(connection->readFrame(), UnixSocketError); // the client drops the connection
        });
        EXPECT_THROW(client->send(sampleRequest()), UnansweredRequestError) << payload;
        application.get();
    }
}

TEST_F(LocalControlClientTest, CancellingACallOnTheWireStopsTheWaitAndTheNextCallConnectsAnew) {
    UnixSocketServer server(folder.socketPath());
    std::promise<UnixSocketConnection*> requestArrived;
    std::promise<bool> silentEndSeen;
    // The application takes the request and never answers, like one that is stopped or stuck.
    auto stuck = serveOnce(server, [&](auto connection) {
        connection->readFrame();
        requestArrived.set_value(connection.get());
        try {
            connection->readFrame();
            silentEndSeen.set_value(false);
        } catch (const UnixSocketError& error) {
            silentEndSeen.set_value(error.kind() == UnixSocketError::Kind::disconnected);
        }
    });
    auto cancellation = std::make_shared<RequestCancellation>();
    auto call =
        std::async(std::launch::async, [&] { return client->send(sampleRequest(), cancellation.get()); });
    auto arrived = requestArrived.get_future();
    ASSERT_EQ(arrived.wait_for(testing::patience), std::future_status::ready);
    EXPECT_TRUE(cancellation->waitingSince().has_value()); // the call waits on the application
    cancellation->cancel();
    if (call.wait_for(testing::patience) != std::future_status::ready) {
        arrived.get()->shutdown(); // ends the wait the cancellation should have ended
        call.wait();
        stuck.wait();
        FAIL() << "the cancelled call went on waiting for its answer";
    }
    EXPECT_THROW(call.get(), UnansweredRequestError); // the application has the request
    EXPECT_FALSE(cancellation->waitingSince().has_value());
    EXPECT_TRUE(silentEndSeen.get_future().get());
    stuck.get();

    expectAnsweredOnANewConnection(server);
}

TEST_F(LocalControlClientTest, ACallCancelledBeforeItsTurnIsNeverSent) {
    UnixSocketServer server(folder.socketPath());
    auto first = sampleRequest();
    auto second = sampleRequest();
    auto third = sampleRequest();
    std::promise<void> firstArrived;
    std::promise<void> answerFirst;
    std::vector<UUID> received;
    auto application = serveOnce(server, [&](auto connection) {
        received.push_back(LocalControlCodec::decode<LocalControlRequest>(connection->readFrame()).requestId);
        firstArrived.set_value();
        answerFirst.get_future().wait();
        connection->writeFrame(responseFrame(first.requestId));
        received.push_back(LocalControlCodec::decode<LocalControlRequest>(connection->readFrame()).requestId);
        connection->writeFrame(responseFrame(third.requestId));
    });
    auto firstCall = std::async(std::launch::async, [&] { return client->send(first); });
    ASSERT_EQ(firstArrived.get_future().wait_for(testing::patience), std::future_status::ready);
    // The second call waits its turn behind the first and is cancelled meanwhile.
    auto cancellation = std::make_shared<RequestCancellation>();
    auto secondCall =
        std::async(std::launch::async, [&] { return client->send(second, cancellation.get()); });
    cancellation->cancel();
    answerFirst.set_value();
    EXPECT_EQ(firstCall.get().requestId, first.requestId);
    EXPECT_THROW(secondCall.get(), RequestCancelledError);
    EXPECT_EQ(client->send(third).requestId, third.requestId);
    application.get();
    // Both on the one connection: a call that was never sent costs nothing.
    EXPECT_EQ(received, (std::vector<UUID>{first.requestId, third.requestId}));
}

TEST_F(LocalControlClientTest, ACallCancelledWhileItsConnectWaitsForRoomEndsUnsent) {
    // A stopped application: it listens, accepts nothing, and its backlog is full.
    auto server = std::make_unique<UnixSocketServer>(folder.socketPath());
    testing::FullListenBacklog backlog(folder.socketPath());
    auto cancellation = std::make_shared<RequestCancellation>();
    auto call =
        std::async(std::launch::async, [&] { return client->send(sampleRequest(), cancellation.get()); });
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "nobody accepts";
    cancellation->cancel();
    if (call.wait_for(testing::patience) != std::future_status::ready) {
        server.reset(); // a listener that goes away ends the connect the cancellation should have ended
        call.wait();
        FAIL() << "the cancelled call went on waiting to connect";
    }
    EXPECT_THROW(call.get(), RequestCancelledError);
}

TEST_F(LocalControlClientTest, AnsweredCallWithAnUnusedCancellationKeepsTheConnection) {
    UnixSocketServer server(folder.socketPath());
    auto request = sampleRequest();
    auto application = serveOnce(server, [&](auto connection) {
        for (int round = 0; round < 2; ++round) {
            connection->readFrame();
            connection->writeFrame(responseFrame(request.requestId));
        }
    });
    RequestCancellation cancellation;
    EXPECT_EQ(client->send(request, &cancellation).requestId, request.requestId);
    EXPECT_FALSE(cancellation.waitingSince().has_value());
    cancellation.cancel(); // too late: the call is over and the connection is not touched
    EXPECT_EQ(client->send(request).requestId, request.requestId); // on the connection kept
    application.get();
}

} // namespace
} // namespace corvane
