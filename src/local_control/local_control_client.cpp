#include "local_control/local_control_client.hpp"

#include "bridge_models/caught_failure.hpp"
#include "local_control/local_control_codec.hpp"
#include "local_control/local_control_messages.hpp"
#include "local_control/unix_socket_client.hpp"
#include "local_control/unix_socket_error.hpp"
#include "platform/platform_error.hpp"

#include <cerrno>

namespace corvane {

UnansweredRequestError::UnansweredRequestError(const std::string& cause)
    : std::runtime_error("the request was sent and no answer came: " + cause) {}

UnansweredRequestError::~UnansweredRequestError() = default;

LocalControlClient::LocalControlClient(std::filesystem::path socketPath)
    : socketPath_(std::move(socketPath)) {}

namespace {

/// Whether the write failed at the peer's end: it had closed the connection or stopped reading. Before
/// its first byte is written, an exchange makes no system call but the write.
bool refusedByThePeer(const PlatformError& error) {
    return error.domain == platform_error_domains::posix && (error.code == EPIPE || error.code == ECONNRESET);
}

} // namespace

template <class Response>
Response LocalControlClient::send(const LocalControlRequest& request, RequestCancellation* cancellation) {
    std::lock_guard lock(mutex_);
    for (bool redialled = false;; redialled = true) {
        if (cancellation && cancellation->isCancelled()) {
            throw RequestCancelledError();
        }
        if (connection_ && !connection_->isQuiet()) {
            // Closed or shut down at the other end while it was kept idle (the application restarted,
            // or let it go to make room), or holding bytes that answer nothing.
            connection_.reset();
        }
        if (!connection_) {
            connection_ = UnixSocketClient::connect(socketPath_, cancellation);
        }
        try {
            return exchange<Response>(request, cancellation);
        } catch (const PlatformError& error) {
            // Only a write that failed at its first byte throws this: the request can go out again.
            if (redialled || !refusedByThePeer(error)) {
                throw;
            }
        } catch (const UnixSocketError& error) {
            // Refused unread: the request can go out again as well.
            if (redialled || error.kind() != UnixSocketError::Kind::refused) {
                throw;
            }
        }
    }
}

template <class Response>
Response LocalControlClient::exchange(const LocalControlRequest& request, RequestCancellation* cancellation) {
    if (cancellation) {
        // Shutting the socket down wakes the read below; the connection is not used again.
        cancellation->setAction([connection = connection_.get()] { connection->shutdown(); });
    }
    std::size_t written = 0;
    bool refusedUnread = false;
    try {
        connection_->writeFrame(LocalControlCodec::frame(request), written);
        const FrameBytes answer = connection_->readFrame();
        if (answer == LocalControlCodec::refusalFrame()) {
            // The application closed the connection without reading from it.
            refusedUnread = true;
            throw UnixSocketError::refused();
        }
        auto response = LocalControlCodec::decode<Response>(answer);
        if (response.requestId != request.requestId) {
            // Every later answer on this connection would be one call late.
            throw JSONDecodingError("the answer is for another request");
        }
        if (cancellation && cancellation->clearAction()) {
            connection_.reset(); // cancelled just as the answer came: the socket is shut down
        }
        return response;
    } catch (...) {
        // A connection that failed once may hold half a frame: never reuse it.
        if (cancellation) {
            cancellation->clearAction();
        }
        connection_.reset();
        if (written == 0 || refusedUnread) {
            throw; // the application has seen nothing of this request
        }
        throw UnansweredRequestError(describeCaughtFailure());
    }
}

template LocalControlResponse LocalControlClient::send<LocalControlResponse>(const LocalControlRequest&,
                                                                             RequestCancellation*);
template WrittenLocalControlResponse
LocalControlClient::send<WrittenLocalControlResponse>(const LocalControlRequest&, RequestCancellation*);

} // namespace corvane
