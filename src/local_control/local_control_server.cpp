#include "local_control/local_control_server.hpp"

#include "bridge_models/caught_failure.hpp"
#include "local_control/local_control_codec.hpp"
#include "local_control/local_control_messages.hpp"
#include "local_control/unix_socket_error.hpp"
#include "platform/log.hpp"
#include "platform/platform_error.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace corvane {

namespace {

/// Failed accepts that concern one incoming connection or a passing shortage of resources; the
/// listening socket itself is still fine.
bool isPassingAcceptFailure(const PlatformError& error) {
    if (error.domain != platform_error_domains::posix) {
        return false;
    }
    switch (error.code) {
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return true;
    default:
        return false;
    }
}

/// The longest prefix of a UTF-8 text that fits in `limit` bytes and ends on a character boundary.
std::string prefixWithin(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut; // text[cut] continues a character that started before the cut
    }
    return text.substr(0, cut);
}

} // namespace

LocalControlServer::LocalControlServer(std::shared_ptr<LocalControlRouting> router,
                                       std::filesystem::path socketPath, Clock now,
                                       ConnectedClientTracking* clients, CallLimits limits,
                                       std::chrono::milliseconds frameTime)
    : server_(socketPath), router_(std::move(router)), clients_(clients), now_(std::move(now)),
      limits_(limits), frameTime_(frameTime) {}

LocalControlServer::~LocalControlServer() {
    stop();
}

void LocalControlServer::start() {
    std::lock_guard lock(mutex_);
    if (started_ || stopping_) {
        return;
    }
    started_ = true;
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void LocalControlServer::stop() {
    std::list<Connection> ending;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        server_.stopAccepting();
        // No request is read any more; one being routed still writes its answer.
        for (auto& connection : connections_) {
            if (connection.socket) {
                connection.socket->stopReading();
            }
        }
    }
    stopSignal_.notify_all();
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    {
        // The accept thread has ended, so the list no longer grows.
        std::lock_guard lock(mutex_);
        ending.splice(ending.end(), connections_);
    }
    {
        // An answer that its client leaves unread holds up the stop no longer than this.
        std::unique_lock lock(mutex_);
        const auto allFinished = [&] {
            return std::all_of(ending.begin(), ending.end(), [](const Connection& c) { return c.finished; });
        };
        connectionEnded_.wait_for(lock, answerTime, allFinished);
        for (auto& connection : ending) {
            if (!connection.finished && connection.socket) {
                connection.socket->shutdown();
            }
        }
    }
    for (auto& connection : ending) {
        if (connection.thread.joinable()) {
            connection.thread.join();
        }
    }
}

void LocalControlServer::acceptLoop() {
    while (true) {
        std::unique_ptr<UnixSocketConnection> accepted;
        try {
            accepted = server_.acceptConnection();
        } catch (const UnixSocketError& error) {
            // A peer of another user, already closed: the next one is accepted at once.
            if (!goOnAfterAcceptFailure(error, AcceptFailure::peerRejected)) {
                return;
            }
            continue;
        } catch (const PlatformError& error) {
            if (!goOnAfterAcceptFailure(error, isPassingAcceptFailure(error) ? AcceptFailure::passing
                                                                             : AcceptFailure::lasting)) {
                return;
            }
            continue;
        }
        bool noThread = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                accepted->refuse();
                logging::control().info("the local-control socket stopped accepting connections");
                return;
            }
            reapFinishedConnections();
            if (!makeRoom()) {
                if (!refusingConnections_) {
                    logging::control().warn(
                        "{} connections are open, each in the middle of a request; closing new ones until one is idle",
                        maximumOpenConnections);
                    refusingConnections_ = true;
                }
                // Closed unread: its relay learns so and may send its request again.
                accepted->refuse();
                continue;
            }
            refusingConnections_ = false;
            auto& connection = connections_.emplace_back();
            connection.id = UUID::random();
            connection.socket = std::move(accepted);
            connection.connectedAt = now_();
            connection.idleSince = std::chrono::steady_clock::now();
            try {
                connection.thread = std::thread([this, &connection] { serve(connection); });
            } catch (const std::system_error& error) {
                // No thread to be had right now: this relay sees the end of the stream, and the
                // loop goes on serving those that connect later.
                logging::control().warn("no thread to serve a new connection, closing it: {}", error.what());
                connection.socket->refuse();
                connections_.pop_back();
                noThread = true;
            }
        }
        if (noThread && !pauseAfterAcceptFailure()) {
            logging::control().info("the local-control socket stopped accepting connections");
            return;
        }
    }
}

bool LocalControlServer::goOnAfterAcceptFailure(const std::exception& error, AcceptFailure failure) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            logging::control().info("the local-control socket stopped accepting connections");
            return false;
        }
    }
    if (failure == AcceptFailure::lasting) {
        // The listening socket is no longer usable.
        logging::control().error("the local-control socket stopped accepting connections: {}", error.what());
        return false;
    }
    logging::control().warn("a connection to the local-control socket was refused: {}", error.what());
    if (failure == AcceptFailure::passing && !pauseAfterAcceptFailure()) {
        logging::control().info("the local-control socket stopped accepting connections");
        return false;
    }
    return true;
}

bool LocalControlServer::pauseAfterAcceptFailure() {
    std::unique_lock lock(mutex_);
    stopSignal_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; });
    return !stopping_;
}

void LocalControlServer::reapFinishedConnections() {
    for (auto connection = connections_.begin(); connection != connections_.end();) {
        if (connection->finished) {
            // The thread has nothing left to do but return.
            connection->thread.join();
            connection = connections_.erase(connection);
        } else {
            ++connection;
        }
    }
}

bool LocalControlServer::makeRoom() {
    std::size_t open = 0;
    Connection* idleLongest = nullptr;
    for (auto& connection : connections_) {
        if (connection.closing) {
            continue; // it ends at once, unless a request got in first, which is answered
        }
        ++open;
        // A request whose first bytes arrived while its connection's thread was not looking is one
        // under way as well.
        if (!connection.midRequest && connection.socket->isQuiet() &&
            (idleLongest == nullptr || connection.idleSince < idleLongest->idleSince)) {
            idleLongest = &connection;
        }
    }
    if (open < maximumOpenConnections) {
        return true;
    }
    if (idleLongest == nullptr) {
        return false;
    }
    // Shut for reading only: a request that got in before is still read and answered, and one
    // written after is refused at its first byte, which tells its relay to send it again elsewhere.
    logging::control().debug("every connection is taken; the one idle longest is closed to let a new one in");
    idleLongest->socket->stopReading();
    idleLongest->closing = true;
    return true;
}

void LocalControlServer::setMidRequest(Connection& connection, bool midRequest) {
    std::lock_guard lock(mutex_);
    connection.midRequest = midRequest;
    if (!midRequest) {
        connection.idleSince = std::chrono::steady_clock::now();
    }
}

void LocalControlServer::serve(Connection& connection) {
    exchangeFrames(connection);
    if (clients_) {
        try {
            if (connection.listed) {
                clients_->removeClient(connection.id);
            }
        } catch (const std::exception& error) {
            logging::control().warn("a closed connection could not be taken off the client list: {}",
                                    error.what());
        }
    }
    {
        std::lock_guard lock(mutex_);
        connection.socket.reset();
        connection.finished = true;
    }
    connectionEnded_.notify_all();
}

void LocalControlServer::noteClient(Connection& connection, const LocalClientInput& caller) {
    // Every status answer lists the clients, so what one connection adds to it stays small.
    ClientIdentity client(
        connection.id, prefixWithin(caller.name, maximumClientNameBytes),
        caller.version ? std::optional(prefixWithin(*caller.version, maximumClientNameBytes)) : std::nullopt,
        static_cast<std::int32_t>(connection.socket->peerProcessId().value_or(0)),
        static_cast<std::uint32_t>(connection.socket->peerUserId().value_or(0)), connection.connectedAt,
        now_());
    if (connection.listed) {
        clients_->updateClient(client);
    } else {
        clients_->addClient(client);
        connection.listed = true;
    }
}

void LocalControlServer::exchangeFrames(Connection& connection) {
    try {
        while (true) {
            connection.socket->waitUntilReadable();
            setMidRequest(connection, true);
            // A frame that stalls part-way would hold its place for good: it has a time to arrive in.
            auto request =
                LocalControlCodec::decode<LocalControlRequest>(connection.socket->readFrame(frameTime_));
            // The call's one bound, from now. A relay that closes its connection has given up on the
            // call (or its client cancelled it) and answers it itself: the call must not act after that.
            UnixSocketConnection& socket = *connection.socket;
            const CallBound call = CallBound::startingNow(limits_.of(request.operation),
                                                          [&socket] { return socket.peerHasClosed(); });
            if (call.isCancelled()) {
                // The relay gave up on this request (or its client cancelled it) while it waited
                // here unread, and answers its call as one that may have run: it must not run now.
                logging::control().info(
                    "a request whose relay had already closed its connection was not started");
                return;
            }
            if (clients_) {
                noteClient(connection, request.client);
            }
            auto response = router_->route(request, call);
            connection.socket->writeFrame(LocalControlCodec::frame(response));
            setMidRequest(connection, false);
        }
    } catch (const UnixSocketError& error) {
        // The peer went away, or this server is stopping: the ordinary end of a connection.
        if (error.kind() == UnixSocketError::Kind::disconnected) {
            logging::control().debug("a local-control connection ended");
        } else {
            logging::control().warn("a local-control connection ended: {}", error.what());
        }
    } catch (const PlatformError& error) {
        // The answer could not be written: the peer is gone.
        logging::control().warn("a local-control connection ended: {}", error.what());
    } catch (...) {
        // Any failure ends this connection alone; the peer sees the end of the stream.
        logging::control().warn("a local-control connection was closed: {}", describeCaughtFailure());
    }
}

} // namespace corvane
