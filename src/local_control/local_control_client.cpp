#include "local_control/local_control_client.hpp"

#include "local_control/local_control_codec.hpp"
#include "local_control/unix_socket_client.hpp"

namespace corvane {

LocalControlClient::LocalControlClient(std::filesystem::path socketURL) : socketURL_(std::move(socketURL)) {}

LocalControlResponse LocalControlClient::send(const LocalControlRequest& request) {
    std::lock_guard lock(mutex_);
    if (!connection_) {
        connection_ = UnixSocketClient::connect(socketURL_);
    }
    try {
        connection_->writeFrame(LocalControlCodec::frame(request));
        return LocalControlCodec::decode<LocalControlResponse>(connection_->readFrame());
    } catch (...) {
        // A connection that failed once may hold half a frame: never reuse it.
        connection_.reset();
        throw;
    }
}

bool LocalControlClient::isConnected() const {
    std::lock_guard lock(mutex_);
    return connection_ != nullptr;
}

} // namespace corvane
