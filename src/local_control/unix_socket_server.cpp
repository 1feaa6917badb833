/*
 * Opens the application's listening socket and removes it again. The constructor prepares the
 * folder and clears a stale socket before binding. It then records the bound file's device and
 * inode, restricts the file to 0600 and listens; a failure once the socket exists runs tearDown
 * and rethrows. tearDown closes the descriptor and deletes the file only while it is still the one
 * this object bound. acceptConnection hands out a connection only after its peer's user id checks
 * out.
 */
#include "local_control/unix_socket_server.hpp"

#include "local_control/unix_socket_endpoint.hpp"
#include "local_control/unix_socket_error.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/platform_error.hpp"

#include <cerrno>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr int listenBacklog = 8;

} // namespace

UnixSocketServer::UnixSocketServer(std::filesystem::path socketPath) : socketPath_(std::move(socketPath)) {
    UnixSocketEndpoint::prepareDirectory(socketPath_);
    // This must come before bind, which fails while a file occupies the path. Neither step leaves
    // a descriptor open, so both sit outside the try.
    UnixSocketEndpoint::removeStaleSocket(socketPath_, ::geteuid());
    try {
        descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor_ < 0) {
            throw systemCallError(errno, "socket");
        }
        sockaddr_un address = UnixSocketEndpoint::socketAddress(socketPath_);
        if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw systemCallError(errno, "bind " + socketPath_.string());
        }
        // Without a status, the inode stays 0 and tearDown leaves the file in place.
        if (const std::optional<FileStatus> bound = linkStatus(socketPath_)) {
            boundDevice_ = bound->device;
            boundInode_ = bound->inode;
        }
        setMode(socketPath_, 0600);
        if (::listen(descriptor_, listenBacklog) != 0) {
            throw systemCallError(errno, "listen");
        }
    } catch (...) {
        tearDown();
        throw;
    }
}

UnixSocketServer::~UnixSocketServer() {
    tearDown();
}

void UnixSocketServer::tearDown() noexcept {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    // Only the socket file this object bound goes away: a later copy of the application that took
    // the path over keeps its own.
    if (boundInode_ != 0) {
        try {
            const std::optional<FileStatus> status = linkStatus(socketPath_);
            // A file with another device or inode belongs to a listener that replaced this one and
            // is left alone.
            if (status && status->device == boundDevice_ && status->inode == boundInode_) {
                UnixSocketEndpoint::removeStaleSocket(socketPath_, ::geteuid());
            }
        } catch (const std::exception& error) {
            logging::control().warn("the socket file {} could not be removed: {}", socketPath_.string(),
                                    error.what());
        }
    }
    boundInode_ = 0;
}

std::unique_ptr<UnixSocketConnection> UnixSocketServer::acceptConnection() {
    int accepted = -1;
    do {
        accepted = ::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0) {
        throw systemCallError(errno, "accept");
    }
    // The connection is owned before the check, so a rejected peer's descriptor is closed as the
    // exception leaves.
    auto connection = std::make_unique<UnixSocketConnection>(accepted);
    connection->verifyPeer(::geteuid());
    return connection;
}

void UnixSocketServer::stopAccepting() noexcept {
    ::shutdown(descriptor_, SHUT_RDWR);
}

} // namespace corvane
