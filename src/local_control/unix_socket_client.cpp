#include "local_control/unix_socket_client.hpp"

#include "local_control/unix_socket_endpoint.hpp"
#include "local_control/unix_socket_error.hpp"
#include "platform/platform_error.hpp"

#include <cerrno>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace corvane {

namespace {

/// How long one connect waits for room in a full backlog before the cancellation is looked at again.
constexpr timeval connectWaitSlice{0, 50 * 1000};
/// A send timeout of zero: sending waits as long as it takes.
constexpr timeval noSendTimeout{0, 0};

void setSendTimeout(int descriptor, const timeval& timeout) {
    if (::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
        throw systemCallError(errno, "setsockopt SO_SNDTIMEO");
    }
}

} // namespace

std::unique_ptr<UnixSocketConnection> UnixSocketClient::connect(const std::filesystem::path& socketPath,
                                                                const RequestCancellation* cancellation) {
    const sockaddr_un address = UnixSocketEndpoint::socketAddress(socketPath);
    while (true) {
        if (cancellation && cancellation->isCancelled()) {
            throw RequestCancelledError();
        }
        int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0) {
            throw systemCallError(errno, "socket");
        }
        auto connection = std::make_unique<UnixSocketConnection>(descriptor);
        // A connect to a Unix socket waits for room in the listener's backlog under the send
        // timeout, and nothing else wakes it: the wait goes in slices, the cancellation looked at
        // between them.
        setSendTimeout(descriptor, connectWaitSlice);
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno == EAGAIN || errno == EINTR) {
                // Still no room, or interrupted: start over on a fresh socket rather than guess
                // what is left of this one.
                continue;
            }
            throw systemCallError(errno, "connect " + socketPath.string());
        }
        setSendTimeout(descriptor, noSendTimeout); // a frame's write waits as long as the reader takes
        connection->verifyPeer(::geteuid());
        return connection;
    }
}

} // namespace corvane
