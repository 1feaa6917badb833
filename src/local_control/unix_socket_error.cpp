#include "local_control/unix_socket_error.hpp"

namespace corvane {

namespace {

const char* describe(UnixSocketError::Kind kind) {
    switch (kind) {
    case UnixSocketError::Kind::unsafeEndpoint:
        return "The control socket path is not safe to use.";
    case UnixSocketError::Kind::peerRejected:
        return "The control socket peer runs under another user.";
    case UnixSocketError::Kind::disconnected:
        return "The control socket connection was closed.";
    }
    return "Unknown control socket failure.";
}

} // namespace

UnixSocketError::UnixSocketError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

UnixSocketError UnixSocketError::unsafeEndpoint() {
    return UnixSocketError(Kind::unsafeEndpoint);
}

UnixSocketError UnixSocketError::peerRejected() {
    return UnixSocketError(Kind::peerRejected);
}

UnixSocketError UnixSocketError::disconnected() {
    return UnixSocketError(Kind::disconnected);
}

} // namespace corvane
