#pragma once

#include "local_control/unix_socket_connection.hpp"

#include <filesystem>
#include <memory>
#include <sys/types.h>

namespace corvane {

/// The application's listening Unix-domain socket. Destroying it closes the socket and removes the
/// socket file, unless another listener has taken the path over since.
class UnixSocketServer {
public:
    /// Prepares the folder (0700), removes a stale socket of this user, binds, sets the socket file
    /// to 0600 and listens. Throws `UnixSocketError` or the failed call's PlatformError; on failure
    /// nothing of the attempt stays open.
    explicit UnixSocketServer(std::filesystem::path socketPath);
    ~UnixSocketServer();

    UnixSocketServer(const UnixSocketServer&) = delete;
    UnixSocketServer& operator=(const UnixSocketServer&) = delete;

    /// Blocks until a client connects and returns the connection once its peer runs under our
    /// effective user id. Throws the PlatformError of "accept", or `peerRejected` (the connection is
    /// closed).
    std::unique_ptr<UnixSocketConnection> acceptConnection();

    /// Wakes a thread blocked in `acceptConnection()` and makes every later accept fail at once
    /// (`system` "accept"). The socket file stays until the object is destroyed.
    void stopAccepting() noexcept;

    /// Leaves the socket file on disk when this object goes away, as it stays when the process ends
    /// with a listening socket: a relay started while the application is gone then finds it and
    /// does not open the application.
    void keepSocketFile() noexcept { boundInode_ = 0; }

private:
    void tearDown() noexcept;

    std::filesystem::path socketPath_;
    int descriptor_ = -1;
    dev_t boundDevice_ = 0;
    ino_t boundInode_ = 0;
};

} // namespace corvane
