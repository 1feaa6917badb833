#pragma once

#include "local_control/request_cancellation.hpp"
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
    /// nobody listens), `unsafeEndpoint` (path too long or empty) or `peerRejected`. A listener whose
    /// backlog is full (an application that accepts nothing) keeps the connect waiting until it has
    /// room; once `cancellation`, when given, is cancelled, the wait ends within a moment and throws
    /// `RequestCancelledError`. No time limit of its own.
    static std::unique_ptr<UnixSocketConnection> connect(const std::filesystem::path& socketPath,
                                                         const RequestCancellation* cancellation = nullptr);
};

} // namespace corvane
