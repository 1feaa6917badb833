#pragma once

#include "local_control/unix_socket_connection.hpp"

#include <filesystem>
#include <memory>

namespace corvane {

/// The relay's connect to the application's socket.
class UnixSocketClient {
public:
    UnixSocketClient() = delete;

    /// Connects and checks that the listener runs under our effective user id. Throws the failed
    /// call's PlatformError, "socket" or "connect <path>" (ENOENT: no socket file; ECONNREFUSED:
    /// nobody listens), `unsafeEndpoint` (path too long or empty) or `peerRejected`. No time limit.
    static std::unique_ptr<UnixSocketConnection> connect(const std::filesystem::path& socketPath);
};

} // namespace corvane
