// How much memory reading a frame takes before its payload has arrived. This executable replaces the
// global allocation functions to see each allocation's size, so it holds nothing else.

#include "local_control/local_control_codec.hpp"
#include "local_control/unix_socket_connection.hpp"
#include "local_control/unix_socket_error.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

thread_local bool measuring = false;
thread_local std::size_t largestAllocation = 0;

} // namespace

void* operator new(std::size_t size) {
    if (measuring) {
        largestAllocation = std::max(largestAllocation, size);
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// The allocation above is malloc, so free is its match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace corvane {
namespace {

/// The largest single allocation that `action` makes on the calling thread.
template <class Action> std::size_t largestAllocationOf(Action action) {
    largestAllocation = 0;
    measuring = true;
    action();
    measuring = false;
    return largestAllocation;
}

class FrameBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        connection = std::make_unique<UnixSocketConnection>(pair[0]);
        peer = pair[1];
    }
    void TearDown() override {
        if (peer >= 0) {
            ::close(peer);
        }
    }

    std::unique_ptr<UnixSocketConnection> connection;
    int peer = -1;
};

TEST_F(FrameBufferTest, AFrameAnnouncedLargeButNeverSentCostsLittle) {
    const std::uint8_t header[] = {0x00, 0x10, 0x00, 0x00}; // 1048576, the largest allowed
    ASSERT_EQ(::write(peer, header, sizeof header), 4);
    ASSERT_EQ(::write(peer, "\"abcdefgh", 9), 9);
    ::close(peer);
    peer = -1;
    std::size_t largest = largestAllocationOf([&] {
        try {
            connection->readFrame();
            ADD_FAILURE() << "the peer went before the payload was whole";
        } catch (const UnixSocketError& error) {
            EXPECT_EQ(error.kind(), UnixSocketError::Kind::disconnected);
        }
    });
    EXPECT_LT(largest, LocalControlCodec::maximumPayloadSize / 8);
}

TEST_F(FrameBufferTest, ALargeFrameArrivingInPiecesIsReadWholeAndTheBufferKeepsPaceWithIt) {
    std::string payload(LocalControlCodec::maximumPayloadSize, 'x');
    payload.front() = '"';
    payload.back() = '"';
    const FrameBytes frame = LocalControlCodec::framePayload(payload);
    std::thread writer([&] {
        for (std::size_t sent = 0; sent < frame.size();) {
            std::size_t piece = std::min<std::size_t>(frame.size() - sent, 100000);
            ASSERT_EQ(::write(peer, frame.data() + sent, piece), static_cast<ssize_t>(piece));
            sent += piece;
        }
    });
    FrameBytes read;
    std::size_t largest = largestAllocationOf([&] { read = connection->readFrame(); });
    writer.join();
    EXPECT_EQ(read, frame);
    EXPECT_LE(largest, 2 * frame.size()); // growing never asks for much more than the frame
}

} // namespace
} // namespace corvane
