#pragma once

#include "bridge_core/connected_client_tracking.hpp"
#include "bridge_models/call_bound.hpp"
#include "bridge_models/clock.hpp"
#include "bridge_models/uuid.hpp"
#include "local_control/local_control_routing.hpp"
#include "local_control/unix_socket_connection.hpp"
#include "local_control/unix_socket_server.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane {

struct LocalClientInput;

/// The application's end of the local-control socket: one accept thread, and one thread per accepted
/// connection that reads a request frame, routes it, writes the response and starts over. An idle
/// connection never holds up another one's request, nor keeps a new one out.
class LocalControlServer {
public:
    /// Connections served at once. Far above any real number of relays, it keeps idle connections
    /// from exhausting threads and descriptors. With that many open, a new connection is let in by
    /// closing the one idle longest (a relay reconnects at its next call); a connection in the middle
    /// of a request is not closed for it, and with no idle one the new connection is refused unread
    /// (`UnixSocketConnection::refuse`) and closed at once. A request whose frame stalls part-way
    /// holds its place no longer than the frame's time.
    static constexpr std::size_t maximumOpenConnections = 128;
    /// The longest client name, in UTF-8 bytes, that a connection puts in the connected-clients list.
    static constexpr std::size_t maximumClientNameBytes = 256;

    /// How long a request frame may take to arrive whole, from its first byte.
    static constexpr std::chrono::milliseconds defaultFrameTime{5000};

    /// Creates the listening socket at the path (folder 0700, stale socket removed, socket 0600);
    /// throws that creation's error. Accepts nothing until `start()`. `clients`, when given, is kept
    /// current with one entry per connection that has sent a valid request, dated by `now`; it must
    /// outlive the server. Each request read is given a bound of `limits` from then, cancelled once its
    /// relay has closed the connection. A request frame that has not arrived whole `frameTime` after its
    /// first byte is dropped and its connection closed.
    LocalControlServer(std::shared_ptr<LocalControlRouting> router, std::filesystem::path socketPath,
                       Clock now, ConnectedClientTracking* clients = nullptr, CallLimits limits = {},
                       std::chrono::milliseconds frameTime = defaultFrameTime);
    /// Stops as `stop()` does, then closes the socket and removes its file.
    ~LocalControlServer();

    LocalControlServer(const LocalControlServer&) = delete;
    LocalControlServer& operator=(const LocalControlServer&) = delete;

    /// Starts the accept thread and returns at once. Later calls, and calls after `stop()`, do
    /// nothing.
    void start();

    /// Stops accepting, ends every connection and waits for every thread to finish. A request being
    /// routed is waited for, and its answer written, unless its client leaves it unread for longer than
    /// `answerTime`. Final: the server does not start again.
    void stop();

    /// Leaves the socket file on disk when the server goes away (see `UnixSocketServer`).
    void keepSocketFile() noexcept { server_.keepSocketFile(); }

private:
    /// How long stop() waits for answers still being written before it ends their connections.
    static constexpr std::chrono::milliseconds answerTime{1000};

    struct Connection {
        UUID id;
        std::unique_ptr<UnixSocketConnection> socket;
        Date connectedAt;
        std::thread thread;
        bool listed = false; ///< told to the client tracking; touched by the connection's thread only
        bool finished = false;
        /// From the first byte of a request to its answer written; guarded by `mutex_`.
        bool midRequest = false;
        std::chrono::steady_clock::time_point idleSince; ///< guarded by `mutex_`
        bool closing = false; ///< shut for reading to make room; guarded by `mutex_`
    };

    void acceptLoop();
    void serve(Connection& connection);
    /// Serves requests until the connection fails; never throws.
    void exchangeFrames(Connection& connection);
    /// Lists the connection's client, or refreshes its entry, with the latest request's caller.
    void noteClient(Connection& connection, const LocalClientInput& caller);
    void reapFinishedConnections();
    /// Makes room for a new connection when every place is taken, by closing the connection idle
    /// longest; false when there is no room and none to make. `mutex_` held.
    bool makeRoom();
    /// Marks the connection as in the middle of a request, or idle again from now.
    void setMidRequest(Connection& connection, bool midRequest);
    /// Waits a moment before accepting again after a passing shortage; false once stopping.
    bool pauseAfterAcceptFailure();
    /// What a failed accept says about the listening socket.
    enum class AcceptFailure {
        peerRejected, ///< the connection came from another user and is closed; the socket is fine
        passing,      ///< one connection, or a passing shortage: the loop pauses, then goes on
        lasting,      ///< the socket is no longer usable
    };
    /// Logs the failure; false when the accept loop is to end (stopping, or a lasting failure, or
    /// stopped during the pause).
    bool goOnAfterAcceptFailure(const std::exception& error, AcceptFailure failure);

    UnixSocketServer server_;
    std::shared_ptr<LocalControlRouting> router_;
    ConnectedClientTracking* clients_;
    const Clock now_;
    const CallLimits limits_;
    const std::chrono::milliseconds frameTime_;

    std::mutex mutex_;
    std::condition_variable stopSignal_;
    std::condition_variable connectionEnded_; ///< a connection's thread has finished
    bool started_ = false;
    bool stopping_ = false;
    bool refusingConnections_ = false; ///< the limit is reached and has been logged
    std::thread acceptThread_;
    std::list<Connection> connections_;
};

} // namespace corvane
