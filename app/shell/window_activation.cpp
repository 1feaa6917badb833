/*
 * Lets a second launch reach the running copy. The constructor serves a user-only local socket and
 * emits showRequested for each "show" line it reads. requestShow connects with plain POSIX
 * sockets, writes that line, and retries every 100 ms until its patience runs out.
 */
#include "shell/window_activation.hpp"

#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace corvane {

namespace {

// This is the one accepted request; its newline lets the server read it as a complete line.
constexpr char showRequest[] = "show\n";

bool writeRequestOnce(const std::filesystem::path& socketPath) {
    sockaddr_un address{};
    // The path and its terminating NUL must fit in sun_path, so a path as long as sun_path or
    // longer is refused rather than cut short.
    if (socketPath.native().size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.native().size() + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return false;
    }
    bool written = false;
    // A failed connect, as when nothing listens yet, leaves written false so that requestShow
    // tries again.
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        const std::size_t length = sizeof(showRequest) - 1;
        ssize_t result;
        // A send interrupted by a signal is retried. MSG_NOSIGNAL turns a closed peer into an
        // error return instead of a SIGPIPE.
        do {
            result = ::send(descriptor, showRequest, length, MSG_NOSIGNAL);
        } while (result < 0 && errno == EINTR);
        // A partial write counts as a failure.
        written = result == static_cast<ssize_t>(length);
    }
    ::close(descriptor);
    return written;
}

} // namespace

WindowActivation::WindowActivation(const std::filesystem::path& socketPath, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
    const QString path = QString::fromStdString(socketPath.string());
    // A leftover socket file is removed first, since listen fails on a path that already exists.
    QLocalServer::removeServer(path);
    // UserAccessOption limits access to the socket to the user who owns it.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(path);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = server_->nextPendingConnection()) {
            // A second launch writes its line and goes at once: the line may already be buffered, or
            // only be read as the connection ends.
            auto consume = [this, connection] {
                while (connection->canReadLine()) {
                    // readLine(64) returns at most 63 bytes. Only an exact "show\n" line emits the
                    // signal; any other line is read and dropped.
                    if (connection->readLine(64) == showRequest) {
                        emit showRequested();
                    }
                }
                // A peer that sends more than one short line is not a second launch.
                if (connection->bytesAvailable() > 64) {
                    connection->abort();
                }
            };
            connect(connection, &QLocalSocket::readyRead, this, consume);
            // On disconnect, the bytes still buffered are read once more before the socket is
            // deleted later.
            connect(connection, &QLocalSocket::disconnected, this, [connection, consume] {
                consume();
                connection->deleteLater();
            });
            // Data that arrived before the connections were made raises no readyRead, so it is
            // read at once here.
            consume();
        }
    });
}

WindowActivation::~WindowActivation() {
    server_->close();
}

bool WindowActivation::listening() const {
    return server_->isListening();
}

bool WindowActivation::requestShow(const std::filesystem::path& socketPath,
                                   std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!writeRequestOnce(socketPath)) {
        // The deadline is checked only after a failed try, so at least one attempt is made even
        // with zero patience.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace corvane
