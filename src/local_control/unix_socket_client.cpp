#include "local_control/unix_socket_client.hpp"

#include "local_control/unix_socket_endpoint.hpp"
#include "local_control/unix_socket_error.hpp"
#include "platform/platform_error.hpp"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

std::unique_ptr<UnixSocketConnection> UnixSocketClient::connect(const std::filesystem::path& socketPath) {
    while (true) {
        int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0) {
            throw systemCallError(errno, "socket");
        }
        auto connection = std::make_unique<UnixSocketConnection>(descriptor);
        sockaddr_un address = UnixSocketEndpoint::socketAddress(socketPath);
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (errno == EINTR) {
                // An interrupted connect goes on in the background; start over on a fresh socket
                // rather than guess its outcome.
                continue;
            }
            throw systemCallError(errno, "connect " + socketPath.string());
        }
        connection->verifyPeer(::geteuid());
        return connection;
    }
}

} // namespace corvane
