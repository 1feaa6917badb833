#include "local_control/unix_socket_connection.hpp"

#include "local_control/unix_socket_error.hpp"
#include "platform/platform_error.hpp"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace {

/// How much of a payload is read before the buffer grows further.
constexpr std::size_t firstReadSize = 64 * 1024;

/// Waits until a byte can be read from the descriptor, or the end of the stream or a failure is there
/// to be read; false once the deadline has passed first.
bool hasBytesBefore(int descriptor, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd watched{descriptor, POLLIN, 0};
        const int ready = ::poll(&watched, 1, int(std::min<decltype(left)>(left, 60000)));
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            return true; // the read that follows reports a failure
        }
    }
}

} // namespace

UnixSocketConnection::UnixSocketConnection(int descriptor) : descriptor_(descriptor) {}

UnixSocketConnection::~UnixSocketConnection() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

void UnixSocketConnection::readExactly(std::uint8_t* buffer, std::size_t count, Deadline deadline) {
    std::size_t done = 0;
    while (done < count) {
        // With a deadline, what has arrived is taken without waiting, and only a wait for more is
        // bounded: a frame that is there whole costs no more system calls than without one.
        ssize_t result = deadline ? ::recv(descriptor_, buffer + done, count - done, MSG_DONTWAIT)
                                  : ::read(descriptor_, buffer + done, count - done);
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && deadline) {
            if (!hasBytesBefore(descriptor_, *deadline)) {
                throw UnixSocketError::stalled();
            }
            continue;
        }
        if (result < 0 && errno == EINTR) {
            // A signal meant for someone else (a child process ending) is no reason to drop a
            // request that may already be under way.
            continue;
        }
        if (result <= 0) {
            throw UnixSocketError::disconnected();
        }
        done += static_cast<std::size_t>(result);
    }
}

FrameBytes UnixSocketConnection::readFrame() {
    return readFrameBefore(Deadline());
}

FrameBytes UnixSocketConnection::readFrame(std::chrono::milliseconds within) {
    return readFrameBefore(std::chrono::steady_clock::now() + within);
}

FrameBytes UnixSocketConnection::readFrameBefore(Deadline deadline) {
    std::uint8_t header[LocalControlCodec::headerSize];
    readExactly(header, sizeof header, deadline);
    std::uint32_t length = LocalControlCodec::announcedLength(header);
    if (length == 0) {
        throw LocalControlCodecError(LocalControlCodecError::Kind::emptyFrame);
    }
    if (length > LocalControlCodec::maximumPayloadSize) {
        throw LocalControlCodecError(LocalControlCodecError::Kind::frameTooLarge);
    }
    // The buffer grows with the bytes that arrive, never far ahead of them: a peer that announces a
    // large frame and then sends little or nothing costs little.
    const std::size_t total = LocalControlCodec::headerSize + length;
    FrameBytes frame(header, header + sizeof header);
    while (frame.size() < total) {
        const std::size_t filled = frame.size();
        const std::size_t step = std::min(total - filled, std::max(filled, firstReadSize));
        frame.resize(filled + step);
        readExactly(frame.data() + filled, step, deadline);
    }
    return frame;
}

void UnixSocketConnection::refuse() noexcept {
    // A new connection's buffer is empty and the frame small: it goes out whole or, on a failure,
    // not at all, and the peer then sees only the end of the stream.
    const FrameBytes& frame = LocalControlCodec::refusalFrame();
    [[maybe_unused]] const ssize_t sent =
        ::send(descriptor_, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void UnixSocketConnection::writeFrame(const FrameBytes& frame) {
    std::size_t written = 0;
    writeFrame(frame, written);
}

void UnixSocketConnection::writeFrame(const FrameBytes& frame, std::size_t& written) {
    written = 0;
    while (written < frame.size()) {
        ssize_t result = ::send(descriptor_, frame.data() + written, frame.size() - written, MSG_NOSIGNAL);
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 1) {
            throw systemCallError(result < 0 ? errno : EPIPE, "write");
        }
        written += static_cast<std::size_t>(result);
    }
}

bool UnixSocketConnection::peerHasClosed() const noexcept {
    // A Unix socket reports a hang-up once the peer has closed or shut down both directions; a peer
    // that has shut down only its writing side still waits for an answer.
    pollfd watched{descriptor_, 0, 0};
    while (::poll(&watched, 1, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return (watched.revents & POLLHUP) != 0;
}

bool UnixSocketConnection::isQuiet() const noexcept {
    pollfd watched{descriptor_, POLLIN | POLLRDHUP, 0};
    while (::poll(&watched, 1, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return watched.revents == 0;
}

void UnixSocketConnection::verifyPeer(uid_t expectedUID) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(descriptor_, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials || credentials.uid != expectedUID) {
        throw UnixSocketError::peerRejected();
    }
    peerProcessId_ = credentials.pid;
    peerUserId_ = credentials.uid;
}

void UnixSocketConnection::waitUntilReadable() noexcept {
    pollfd watched{descriptor_, POLLIN, 0};
    while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {
    }
}

void UnixSocketConnection::shutdown() noexcept {
    ::shutdown(descriptor_, SHUT_RDWR);
}

void UnixSocketConnection::stopReading() noexcept {
    ::shutdown(descriptor_, SHUT_RD);
}

} // namespace corvane
