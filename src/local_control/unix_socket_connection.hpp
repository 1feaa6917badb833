#pragma once

#include "local_control/local_control_codec.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <sys/types.h>

namespace corvane {

/// One connected Unix-domain stream socket that carries frames. Owns its descriptor and closes it
/// exactly once, when destroyed. Used by one owner at a time, except `shutdown()`, which any thread
/// may call to wake a blocked read.
class UnixSocketConnection {
public:
    /// Takes over the descriptor.
    explicit UnixSocketConnection(int descriptor);
    ~UnixSocketConnection();

    UnixSocketConnection(const UnixSocketConnection&) = delete;
    UnixSocketConnection& operator=(const UnixSocketConnection&) = delete;

    int descriptor() const noexcept { return descriptor_; }

    /// Blocks until one whole frame has arrived and returns it, length field included. Throws
    /// `disconnected` at the end of the stream or on a failed read, and `emptyFrame` or
    /// `frameTooLarge` for a bad length field, without reading the payload. The buffer grows as the
    /// payload arrives rather than at the announced length.
    FrameBytes readFrame();
    /// readFrame() that gives up once the frame has not arrived whole `within` this long of the call,
    /// throwing `stalled`; the connection then holds part of a frame and must not be read again.
    FrameBytes readFrame(std::chrono::milliseconds within);

    /// Writes all bytes of one frame. A peer that has gone gives the PlatformError of "write" (EPIPE)
    /// and never raises the broken-pipe signal. A connection whose write failed must not be used
    /// again.
    void writeFrame(const FrameBytes& frame);
    /// writeFrame() that counts in `written` the bytes the peer has been given, also when it throws.
    void writeFrame(const FrameBytes& frame, std::size_t& written);

    /// True when the peer has closed the connection, or shut down both its directions: it waits for
    /// nothing more on it. Does not block, and reads nothing.
    bool peerHasClosed() const noexcept;
    /// True while no byte waits to be read and the peer has neither closed the connection nor shut
    /// down its writing: a connection idle between exchanges that can still carry the next one. Does
    /// not block, and reads nothing.
    bool isQuiet() const noexcept;

    /// Reads the peer's credentials and returns normally when its effective user id is the expected
    /// one; throws `peerRejected` otherwise or when the credentials cannot be read.
    void verifyPeer(uid_t expectedUID);

    /// The peer's process id and user id, known once `verifyPeer` has succeeded.
    std::optional<pid_t> peerProcessId() const noexcept { return peerProcessId_; }
    std::optional<uid_t> peerUserId() const noexcept { return peerUserId_; }

    /// Blocks until a byte can be read, or the end of the stream or a failure is there to be read.
    /// Reads nothing.
    void waitUntilReadable() noexcept;

    /// Tells the peer that the connection is to be closed without a byte of it read: writes the
    /// refusal frame (`LocalControlCodec::refusalFrame`) where the socket has room for it at once, and
    /// nothing otherwise. Never blocks.
    void refuse() noexcept;

    /// Shuts both directions down, so that a read blocked on another thread returns at once. The
    /// descriptor stays open until the object is destroyed.
    void shutdown() noexcept;
    /// Shuts the reading direction down: a read blocked on another thread returns what has arrived,
    /// then the end of the stream, and the peer's later writes fail at their first byte. An answer can
    /// still be written.
    void stopReading() noexcept;

private:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    FrameBytes readFrameBefore(Deadline deadline);
    /// Reads `count` bytes; throws `stalled` once the deadline, when there is one, has passed first.
    void readExactly(std::uint8_t* buffer, std::size_t count, Deadline deadline);

    int descriptor_;
    std::optional<pid_t> peerProcessId_;
    std::optional<uid_t> peerUserId_;
};

} // namespace corvane
