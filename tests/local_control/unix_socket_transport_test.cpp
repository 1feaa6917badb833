/*
 * Exercises the Unix-domain socket transport: where the endpoint path lies and when it is refused,
 * how a listening server treats the socket file it finds and leaves, how one connection reads and
 * writes length-prefixed frames, how a peer's credentials are checked, and how blocking calls
 * carry on after signals. Endpoint tests run a real UnixSocketServer and UnixSocketClient inside a
 * SocketTestFolder, whose constructor points the runtime and temporary folder variables into a
 * private folder under /tmp. Connection tests wrap one end of a socketpair in a
 * UnixSocketConnection and drive the other raw descriptor by hand. Failures are checked by kind
 * through helpers that catch the expected exception type, or as the PlatformError that
 * testing::failureOf yields, compared with systemCallError built from an errno value and the
 * call's description.
 */
#include "local_control/local_control_codec.hpp"
#include "local_control/socket_test_folder.hpp"
#include "local_control/unix_socket_client.hpp"
#include "local_control/unix_socket_connection.hpp"
#include "local_control/unix_socket_endpoint.hpp"
#include "local_control/unix_socket_error.hpp"
#include "local_control/unix_socket_server.hpp"
#include "support/failure_of.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace {

using testing::SocketTestFolder;

// Runs the action and returns the UnixSocketError it throws. Exceptions of any other type
// propagate. If nothing is thrown, a test failure is recorded and a disconnected error is
// returned, so the caller's comparison still has a value to compare.
template <class Action> UnixSocketError socketErrorOf(Action action) {
    try {
        action();
    } catch (const UnixSocketError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a UnixSocketError";
    return UnixSocketError::disconnected();
}

// Works the same way for codec errors but returns only the kind. When nothing is thrown it records
// a failure and returns invalidFrame.
template <class Action> LocalControlCodecError::Kind codecErrorOf(Action action) {
    try {
        action();
    } catch (const LocalControlCodecError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "expected a LocalControlCodecError";
    return LocalControlCodecError::Kind::invalidFrame;
}

// Uses lstat rather than stat, so a link at the path reports as a link and not as its target. A
// failed call is recorded as a test failure, and the zero-initialised mode is then returned.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// One small valid frame: a length header followed by a JSON payload. It is reused for round trips
// and as the expected value.
FrameBytes sampleFrame() {
    return LocalControlCodec::framePayload(R"({"ok":true})");
}

// Endpoint and listening socket

class UnixSocketEndpointTest : public ::testing::Test {
protected:
    // Constructed before each test, so every environment variable it sets points into this test's
    // own folder for the whole run.
    SocketTestFolder folder;
};

// The runtime folder given in the environment decides the path even when TMPDIR names another
// place. Computing the path must not create its folder.
TEST_F(UnixSocketEndpointTest, DefaultPathIsInsideTheRuntimeFolderAndIgnoresTMPDIR) {
    Environment environment{{"XDG_RUNTIME_DIR", folder.path().string()}, {"TMPDIR", "/somewhere/else"}};
    EXPECT_EQ(UnixSocketEndpoint::defaultPath(environment), folder.socketPath());
    EXPECT_FALSE(std::filesystem::exists(folder.socketPath().parent_path()));
}

TEST_F(UnixSocketEndpointTest, DefaultPathIsEmptyWithoutAPrivateFolderAndThenUnsafe) {
    // The fallback folder is a link: no private runtime folder can be had.
    std::filesystem::create_directory(folder.path() / "elsewhere");
    std::filesystem::create_directory_symlink(folder.path() / "elsewhere",
                                              folder.path() / ("corvane-" + std::to_string(::geteuid())));
    // The rules name a folder that does not exist, the test folder, and this user's id. The
    // per-user folder inside the test folder has been made a link, so the lookup is expected to
    // give up and return an empty path.
    FolderRules rules{folder.path() / "no-run-user", folder.path(), ::geteuid()};
    auto path = UnixSocketEndpoint::defaultPath({}, rules);
    EXPECT_TRUE(path.empty());
    // An empty path is not used as an address: both server construction and client connect refuse
    // it as unsafeEndpoint.
    EXPECT_EQ(socketErrorOf([&] { UnixSocketServer server(path); }).kind(),
              UnixSocketError::Kind::unsafeEndpoint);
    EXPECT_EQ(socketErrorOf([&] { UnixSocketClient::connect(path); }).kind(),
              UnixSocketError::Kind::unsafeEndpoint);
}

// The code under test accepts at most 103 bytes of path text. A path of exactly that length must
// work for a full round trip, and one byte more must be refused.
TEST_F(UnixSocketEndpointTest, PathOf103BytesBindsAndConnectsAnd104IsUnsafeAtBothEnds) {
    auto fits = folder.socketPathOfLength(103);
    ASSERT_EQ(fits.native().size(), 103u);
    UnixSocketServer server(fits);
    auto client = UnixSocketClient::connect(fits);
    auto accepted = server.acceptConnection();
    client->writeFrame(sampleFrame());
    EXPECT_EQ(accepted->readFrame(), sampleFrame());

    auto tooLong = folder.socketPathOfLength(104);
    ASSERT_EQ(tooLong.native().size(), 104u);
    EXPECT_EQ(socketErrorOf([&] { UnixSocketServer other(tooLong); }).kind(),
              UnixSocketError::Kind::unsafeEndpoint);
    // The refusal comes before any bind, so nothing, not even a link, is left at the too-long
    // path.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tooLong)));
    EXPECT_EQ(socketErrorOf([&] { UnixSocketClient::connect(tooLong); }).kind(),
              UnixSocketError::Kind::unsafeEndpoint);
}

// The folder is made 0755 in advance to show that the server tightens a folder that already exists
// to 0700, and does not only create new ones that way. The socket file itself must be owner read
// and write only.
TEST_F(UnixSocketEndpointTest, FolderBecomesPrivateAndSocketFileOwnerOnly) {
    auto path = folder.socketPath();
    std::filesystem::create_directories(path.parent_path());
    ::chmod(path.parent_path().c_str(), 0755);
    UnixSocketServer server(path);
    EXPECT_EQ(modeOf(path.parent_path()) & 07777, 0700u);
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    EXPECT_EQ(modeOf(path) & 07777, 0600u);
}

// prepareDirectory creates the socket's folder, and leaveDeadSocket leaves a bound file that no
// one listens on. Connecting to it gives ECONNREFUSED, so a new server must remove it and bind
// afresh.
TEST_F(UnixSocketEndpointTest, StaleSocketOfAnEarlierRunIsReplaced) {
    auto path = folder.socketPath();
    UnixSocketEndpoint::prepareDirectory(path);
    testing::leaveDeadSocket(path);
    EXPECT_EQ(testing::failureOf([&] { UnixSocketClient::connect(path); }),
              systemCallError(ECONNREFUSED, "connect " + path.string()));

    UnixSocketServer server(path);
    auto client = UnixSocketClient::connect(path);
    EXPECT_NE(server.acceptConnection(), nullptr);
}

// The second server binds over the file the first server made. When the first server is destroyed
// it must not unlink the path, which now belongs to the second server, so a client still reaches
// the second one.
TEST_F(UnixSocketEndpointTest, ALaterServerTakesThePathOverAndKeepsItWhenTheFirstGoes) {
    auto path = folder.socketPath();
    auto first = std::make_unique<UnixSocketServer>(path);
    UnixSocketServer second(path);
    first.reset();
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    auto client = UnixSocketClient::connect(path);
    EXPECT_NE(second.acceptConnection(), nullptr);
}

// The inner braces end the server before the checks. symlink_status is used so that a dangling
// link left at the path would also count as present.
TEST_F(UnixSocketEndpointTest, DestroyedServerRemovesItsSocketFile) {
    auto path = folder.socketPath();
    { UnixSocketServer server(path); }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    EXPECT_EQ(testing::failureOf([&] { UnixSocketClient::connect(path); }),
              systemCallError(ENOENT, "connect " + path.string()));
}

// A kept socket file then behaves like a stale one: connecting is refused, and the next server
// replaces it.
TEST_F(UnixSocketEndpointTest, ServerToldToKeepItsSocketFileLeavesItForTheNextRun) {
    auto path = folder.socketPath();
    {
        UnixSocketServer server(path);
        server.keepSocketFile();
    }
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    EXPECT_EQ(testing::failureOf([&] { UnixSocketClient::connect(path); }),
              systemCallError(ECONNREFUSED, "connect " + path.string()));
    UnixSocketServer next(path);
    auto client = UnixSocketClient::connect(path);
    EXPECT_NE(next.acceptConnection(), nullptr);
}

// Each entry has a name, used both as a folder name and in the trace; a function that puts
// something other than our own socket at the path; and a check that this thing is still there
// unchanged afterwards.
struct UnsafeOccupant {
    const char* name;
    void (*place)(const std::filesystem::path& path);
    bool (*stillThere)(const std::filesystem::path& path);
};

// The link case points at a real socket file, so what makes it unsafe is the link itself and not
// the type of its target.
const UnsafeOccupant unsafeOccupants[] = {
    {"regular file", [](const std::filesystem::path& path) { std::ofstream(path) << "keep me"; },
     [](const std::filesystem::path& path) {
         std::ifstream file(path);
         std::string text;
         std::getline(file, text);
         // Checking the content as well as the type proves that the file was neither truncated nor
         // replaced by a new one.
         return S_ISREG(modeOf(path)) && text == "keep me";
     }},
    {"folder", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); },
     [](const std::filesystem::path& path) { return S_ISDIR(modeOf(path)); }},
    {"link to a socket",
     [](const std::filesystem::path& path) {
         testing::leaveDeadSocket(path.parent_path() / "target.sock");
         std::filesystem::create_symlink(path.parent_path() / "target.sock", path);
     },
     [](const std::filesystem::path& path) {
         // Both the link and the socket it points to must survive the refusal.
         return S_ISLNK(modeOf(path)) && S_ISSOCK(modeOf(path.parent_path() / "target.sock"));
     }},
    {"dangling link",
     [](const std::filesystem::path& path) { std::filesystem::create_symlink("/nonexistent/target", path); },
     [](const std::filesystem::path& path) { return S_ISLNK(modeOf(path)); }},
};

TEST_F(UnixSocketEndpointTest, AnythingButOurOwnSocketAtThePathIsUnsafeAndLeftInPlace) {
    for (const auto& occupant : unsafeOccupants) {
        SCOPED_TRACE(occupant.name);
        // Each occupant gets a folder named after it, so the cases do not collide inside the one
        // test folder.
        auto path = folder.path() / occupant.name / "control-v1.sock";
        UnixSocketEndpoint::prepareDirectory(path);
        occupant.place(path);
        EXPECT_EQ(socketErrorOf([&] { UnixSocketServer server(path); }).kind(),
                  UnixSocketError::Kind::unsafeEndpoint);
        EXPECT_TRUE(occupant.stillThere(path));
    }
}

TEST_F(UnixSocketEndpointTest, AnotherUsersSocketIsUnsafeAndLeftInPlace) {
    // Giving a file to another owner with lchown needs root. The server must refuse a socket file
    // it does not own and leave that file as it was, with its owner unchanged.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making another user's socket needs root";
    }
    auto path = folder.socketPath();
    UnixSocketEndpoint::prepareDirectory(path);
    testing::leaveDeadSocket(path);
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(socketErrorOf([&] { UnixSocketServer server(path); }).kind(),
              UnixSocketError::Kind::unsafeEndpoint);
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_uid, 65534u);
}

TEST_F(UnixSocketEndpointTest, SocketFolderThatIsALinkIsUnsafe) {
    std::filesystem::create_directory(folder.path() / "real");
    // The application folder is a link to an ordinary folder. It is refused even though its target
    // would be acceptable.
    std::filesystem::create_directory_symlink(folder.path() / "real", folder.path() / "app.corvane.Corvane");
    EXPECT_EQ(socketErrorOf([&] { UnixSocketServer server(folder.socketPath()); }).kind(),
              UnixSocketError::Kind::unsafeEndpoint);
}

TEST_F(UnixSocketEndpointTest, ConnectWithoutSocketFileIsENOENTAndWithoutListenerECONNREFUSED) {
    auto path = folder.socketPath();
    // The domain, the code and the description text are each checked. The description is the call
    // name, the path, a colon, and the system's text for the errno.
    auto missing = testing::failureOf([&] { UnixSocketClient::connect(path); });
    EXPECT_EQ(missing.domain, platform_error_domains::posix);
    EXPECT_EQ(missing.code, ENOENT);
    EXPECT_EQ(missing.description, "connect " + path.string() + ": No such file or directory");

    UnixSocketEndpoint::prepareDirectory(path);
    testing::leaveDeadSocket(path);
    auto refused = testing::failureOf([&] { UnixSocketClient::connect(path); });
    EXPECT_EQ(refused.domain, platform_error_domains::posix);
    EXPECT_EQ(refused.code, ECONNREFUSED);
    EXPECT_EQ(refused.description, "connect " + path.string() + ": Connection refused");
}

TEST_F(UnixSocketEndpointTest, ASocketFolderThatCannotBeMadeFailsAsTheFailedCall) {
    // A regular file stands where a folder must be created, so folder creation fails with ENOTDIR.
    // The failure is reported as "create" followed by the socket's folder.
    std::ofstream(folder.path() / "plain") << "a file, not a folder";
    const auto path = folder.path() / "plain" / "app.corvane.Corvane" / "control-v1.sock";
    EXPECT_EQ(testing::failureOf([&] { UnixSocketServer server(path); }),
              systemCallError(ENOTDIR, "create " + path.parent_path().string()));
}

TEST_F(UnixSocketEndpointTest, StopAcceptingWakesABlockedAccept) {
    UnixSocketServer server(folder.socketPath());
    std::optional<PlatformError> failure;
    // The expectation holds whether stopAccepting runs before the thread reaches accept or while
    // the thread is already blocked in it.
    std::thread acceptor([&] { failure = testing::failureOf([&] { server.acceptConnection(); }); });
    server.stopAccepting();
    acceptor.join();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain, platform_error_domains::posix);
    EXPECT_EQ(failure->code, EINVAL); // accepting on a socket that no longer listens
    EXPECT_EQ(failure->description, "accept: Invalid argument");
}

// One connection's frames, over a socket pair

class UnixSocketConnectionTest : public ::testing::Test {
protected:
    // Tests also call SetUp in the middle of a run to get a fresh pair. closePeer first closes the
    // previous peer end, and assigning the new connection releases the old one.
    void SetUp() override {
        closePeer();
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        connection = std::make_unique<UnixSocketConnection>(pair[0]);
        peer = pair[1];
    }
    void TearDown() override { closePeer(); }

    void closePeer() {
        if (peer >= 0) {
            ::close(peer);
            peer = -1;
        }
    }
    void peerWrites(const std::vector<std::uint8_t>& bytes) {
        // One write must take every byte. The amounts used here are small enough for the socket
        // buffer, so this write does not block.
        ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    /// Bytes still waiting in the connection, read without blocking.
    std::size_t unreadBytes() {
        // Reads up to 64 bytes. A recv error, which is what an empty non-blocking socket gives,
        // counts as zero bytes.
        std::uint8_t buffer[64];
        ssize_t result = ::recv(connection->descriptor(), buffer, sizeof buffer, MSG_DONTWAIT);
        return result < 0 ? 0 : static_cast<std::size_t>(result);
    }

    std::unique_ptr<UnixSocketConnection> connection;
    // -1 means that no peer descriptor is open.
    int peer = -1;
};

TEST_F(UnixSocketConnectionTest, PeerWritingOneByteAtATimeIsReadWhole) {
    auto frame = sampleFrame();
    // Writing single bytes with a yield between them makes readFrame put the header and the
    // payload together from many short reads.
    std::thread writer([&] {
        for (auto byte : frame) {
            ::write(peer, &byte, 1);
            std::this_thread::yield();
        }
    });
    EXPECT_EQ(connection->readFrame(), frame);
    writer.join();
}

TEST_F(UnixSocketConnectionTest, AReadWithATimeTakesAFrameInPiecesAndGivesUpOnOneThatStalls) {
    auto frame = sampleFrame();
    std::thread writer([&] {
        for (auto byte : frame) {
            ::write(peer, &byte, 1);
            std::this_thread::yield();
        }
    });
    // A timed read must accept a frame that arrives in pieces, as long as the whole frame arrives
    // within the time given.
    EXPECT_EQ(connection->readFrame(std::chrono::seconds(30)), frame);
    writer.join();

    // The header announces 10 payload bytes but only 2 follow, so the 50 ms read runs out of time
    // and reports stalled.
    peerWrites({0, 0, 0, 10, '"', 'a'});
    EXPECT_EQ(socketErrorOf([&] { connection->readFrame(std::chrono::milliseconds(50)); }).kind(),
              UnixSocketError::Kind::stalled);

    // A peer that closes part-way is gone, not stalled.
    SetUp();
    // After a fresh pair, only 2 of the 4 header bytes arrive and then the peer closes. End of
    // stream before the time runs out is disconnected, not stalled.
    peerWrites({0, 0});
    closePeer();
    EXPECT_EQ(socketErrorOf([&] { connection->readFrame(std::chrono::seconds(30)); }).kind(),
              UnixSocketError::Kind::disconnected);
}

TEST_F(UnixSocketConnectionTest, TwoFramesBackToBackAreReadSeparately) {
    auto first = LocalControlCodec::framePayload("[1]");
    auto second = LocalControlCodec::framePayload(R"({"second":2})");
    auto both = first;
    both.insert(both.end(), second.begin(), second.end());
    // Both frames arrive in one write. The reader must stop at the first frame's length and leave
    // the second frame's bytes for the next read.
    peerWrites(both);
    EXPECT_EQ(connection->readFrame(), first);
    EXPECT_EQ(connection->readFrame(), second);
}

TEST_F(UnixSocketConnectionTest, PeerClosingMidFrameIsDisconnected) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> sent;
    };
    // The three cases close the peer before any byte, inside the 4-byte length, and inside the
    // payload (length 10, only 3 bytes sent). All three must end as disconnected.
    const Case cases[] = {
        {"nothing", {}},
        {"two length bytes", {0, 0}},
        {"half the payload", {0, 0, 0, 10, '"', 'a', 'b'}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        SetUp();
        if (!item.sent.empty()) {
            peerWrites(item.sent);
        }
        closePeer();
        EXPECT_EQ(socketErrorOf([&] { connection->readFrame(); }).kind(),
                  UnixSocketError::Kind::disconnected);
    }
}

TEST_F(UnixSocketConnectionTest, BadLengthFieldsFailWithoutReadingThePayload) {
    struct Case {
        std::vector<std::uint8_t> header;
        LocalControlCodecError::Kind expected;
    };
    // The length is 4 big-endian bytes, so 0x00,0x10,0x00,0x01 is 1048577. Zero gives emptyFrame,
    // and anything above the largest payload gives frameTooLarge.
    const Case cases[] = {
        {{0, 0, 0, 0}, LocalControlCodecError::Kind::emptyFrame},
        {{0, 0x10, 0, 1}, LocalControlCodecError::Kind::frameTooLarge}, // 1048577
        {{0, 0x20, 0, 0}, LocalControlCodecError::Kind::frameTooLarge}, // 2097152
        {{0xFF, 0xFF, 0xFF, 0xFF}, LocalControlCodecError::Kind::frameTooLarge},
    };
    for (const auto& item : cases) {
        SetUp();
        auto bytes = item.header;
        bytes.insert(bytes.end(), {'a', 'b', 'c'});
        peerWrites(bytes);
        EXPECT_EQ(codecErrorOf([&] { connection->readFrame(); }), item.expected);
        // The 3 bytes after the header must still be waiting, which proves the reader rejected the
        // length without reading any payload.
        EXPECT_EQ(unreadBytes(), 3u);
        closePeer();
    }
}

TEST_F(UnixSocketConnectionTest, LargestFrameIsRead) {
    // The payload is exactly maximumPayloadSize long and quoted at both ends, so it is a JSON
    // string of the largest allowed size.
    std::string payload(LocalControlCodec::maximumPayloadSize, 'x');
    payload.front() = '"';
    payload.back() = '"';
    auto frame = LocalControlCodec::framePayload(payload);
    // The write runs on its own thread because a frame this large fills the socket buffer, and a
    // single write blocks until readFrame drains it.
    std::thread writer([&] { ::write(peer, frame.data(), frame.size()); });
    EXPECT_EQ(connection->readFrame(), frame);
    writer.join();
}

TEST_F(UnixSocketConnectionTest, WritingToAGonePeerIsEPIPEAndNoSignal) {
    // With SIGPIPE at its default action, a raised signal would end the test process. Passing the
    // test therefore shows that writeFrame keeps the signal from being delivered. The previous
    // action is restored before any expectation.
    auto previous = std::signal(SIGPIPE, SIG_DFL);
    closePeer();
    auto error = testing::failureOf([&] { connection->writeFrame(sampleFrame()); });
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(error, systemCallError(EPIPE, "write"));
    // what() adds the error domain and the errno number after the description.
    EXPECT_STREQ(error.what(), "write: Broken pipe (POSIX 32)");
}

TEST_F(UnixSocketConnectionTest, WholeFrameIsWrittenEvenWhenLargerThanTheSocketBuffer) {
    std::string payload(LocalControlCodec::maximumPayloadSize, ' ');
    payload.front() = '1';
    auto frame = LocalControlCodec::framePayload(payload);
    FrameBytes received;
    std::thread reader([&] {
        std::uint8_t buffer[65536];
        // The reader collects bytes until it has the whole frame or reads end of stream or an
        // error. writeFrame must therefore keep writing through partial writes.
        while (received.size() < frame.size()) {
            ssize_t count = ::read(peer, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            received.insert(received.end(), buffer, buffer + count);
        }
    });
    connection->writeFrame(frame);
    reader.join();
    EXPECT_EQ(received, frame);
}

TEST_F(UnixSocketConnectionTest, PeerOfAnotherUserIsRejected) {
    // The peer of a socketpair is this same process, so its credentials are our own user id and
    // process id. Rejecting the user id one higher must not record a peer process id; a check that
    // passes records both ids.
    EXPECT_EQ(socketErrorOf([&] { connection->verifyPeer(::geteuid() + 1); }).kind(),
              UnixSocketError::Kind::peerRejected);
    EXPECT_FALSE(connection->peerProcessId());
    connection->verifyPeer(::geteuid());
    EXPECT_EQ(connection->peerProcessId(), ::getpid());
    EXPECT_EQ(connection->peerUserId(), ::geteuid());
}

TEST_F(UnixSocketConnectionTest, ShutdownWakesABlockedRead) {
    std::atomic<bool> disconnected = false;
    std::thread reader([&] {
        try {
            connection->readFrame();
        } catch (const UnixSocketError& error) {
            disconnected = error.kind() == UnixSocketError::Kind::disconnected;
        }
    });
    // shutdown from another thread must end the blocked read as disconnected instead of leaving it
    // waiting.
    connection->shutdown();
    reader.join();
    EXPECT_TRUE(disconnected);
}

// Interrupted calls go on

void ignoreSignal(int) {}

// Installs a SIGUSR1 handler for the object's lifetime and puts the previous handler back when the
// object is destroyed.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = ignoreSignal;
        action.sa_flags = 0; // no SA_RESTART: blocked calls return EINTR
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &previous_);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &previous_, nullptr); }

    /// Interrupts the thread a number of times while it is (most likely) blocked.
    static void pester(std::thread& thread) {
        // Sends 20 signals 2 ms apart, about 40 ms of interruptions aimed at that one thread.
        for (int round = 0; round < 20; ++round) {
            ::pthread_kill(thread.native_handle(), SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

private:
    struct sigaction previous_ {};
};

TEST_F(UnixSocketConnectionTest, InterruptedReadGoesOn) {
    InterruptingSignal signal;
    FrameBytes received;
    std::thread reader([&] {
        try {
            received = connection->readFrame();
        } catch (const UnixSocketError& error) {
            ADD_FAILURE() << error.what();
        }
    });
    // Signals arrive while the reader waits with no data. The frame is written only afterwards, so
    // readFrame must have gone back to reading after each EINTR.
    InterruptingSignal::pester(reader);
    peerWrites(sampleFrame());
    reader.join();
    EXPECT_EQ(received, sampleFrame());
}

TEST_F(UnixSocketEndpointTest, InterruptedAcceptGoesOn) {
    InterruptingSignal signal;
    UnixSocketServer server(folder.socketPath());
    std::unique_ptr<UnixSocketConnection> accepted;
    std::thread acceptor([&] {
        try {
            accepted = server.acceptConnection();
        } catch (const UnixSocketError& error) {
            ADD_FAILURE() << error.what();
        }
    });
    // The client connects only after the signals, so acceptConnection must have gone back to
    // waiting after each EINTR.
    InterruptingSignal::pester(acceptor);
    auto client = UnixSocketClient::connect(folder.socketPath());
    acceptor.join();
    ASSERT_NE(accepted, nullptr);
    client->writeFrame(sampleFrame());
    EXPECT_EQ(accepted->readFrame(), sampleFrame());
}

} // namespace
} // namespace corvane
