#include "local_control/local_control_client.hpp"

#include "local_control/local_control_codec.hpp"
#include "local_control/local_control_messages.hpp"
#include "local_control/unix_socket_client.hpp"

namespace corvane {

LocalControlClient::LocalControlClient(std::filesystem::path socketPath)
    : socketPath_(std::move(socketPath)) {}

LocalControlResponse LocalControlClient::send(const LocalControlRequest& request,
                                              RequestCancellation* cancellation) {
    return exchange<LocalControlResponse>(request, cancellation);
}

RelayedResponse LocalControlClient::relay(const LocalControlRequest& request, RequestCancellation* cancellation) {
    return exchange<RelayedResponse>(request, cancellation);
}

template <class Response>
Response LocalControlClient::exchange(const LocalControlRequest& request, RequestCancellation* cancellation) {
    std::lock_guard lock(mutex_);
    if (cancellation && cancellation->isCancelled()) {
        throw RequestCancelledError();
    }
    if (!connection_) {
        connection_ = UnixSocketClient::connect(socketPath_);
    }
    if (cancellation) {
        // Shutting the socket down wakes the read below; the connection is not used again.
        cancellation->setAction([connection = connection_.get()] { connection->shutdown(); });
    }
    try {
        connection_->writeFrame(LocalControlCodec::frame(request));
        auto response = LocalControlCodec::decode<Response>(connection_->readFrame());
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
        throw;
    }
}

bool LocalControlClient::isConnected() const {
    std::lock_guard lock(mutex_);
    return connection_ != nullptr;
}

} // namespace corvane
