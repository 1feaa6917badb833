#include "local_control/local_control_client.hpp"

#include "bridge_models/caught_failure.hpp"
#include "local_control/local_control_codec.hpp"
#include "local_control/local_control_messages.hpp"
#include "local_control/unix_socket_client.hpp"

namespace corvane {

UnansweredRequestError::UnansweredRequestError(const std::string& cause)
    : std::runtime_error("the request was sent and no answer came: " + cause) {}

UnansweredRequestError::~UnansweredRequestError() = default;

LocalControlClient::LocalControlClient(std::filesystem::path socketPath)
    : socketPath_(std::move(socketPath)) {}

LocalControlResponse LocalControlClient::send(const LocalControlRequest& request,
                                              RequestCancellation* cancellation) {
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
    std::size_t written = 0;
    try {
        connection_->writeFrame(LocalControlCodec::frame(request), written);
        auto response = LocalControlCodec::decode<LocalControlResponse>(connection_->readFrame());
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
        if (written == 0) {
            throw; // the application has seen nothing of this request
        }
        throw UnansweredRequestError(describeCaughtFailure());
    }
}

} // namespace corvane
