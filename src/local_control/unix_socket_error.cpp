/*
 * Maps each UnixSocketError kind to a fixed sentence that becomes its what() text. The factory
 * functions are the only way to build one, since the constructor taking a kind is private.
 */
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
    case UnixSocketError::Kind::stalled:
        return "The control socket peer stopped in the middle of a frame.";
    case UnixSocketError::Kind::refused:
        return "The Corvane app closed the connection without reading the request.";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "Unknown control socket failure.";
}

} // namespace

// The kind picks the message passed to runtime_error and is kept for kind() and for comparison.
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

UnixSocketError UnixSocketError::stalled() {
    return UnixSocketError(Kind::stalled);
}

UnixSocketError UnixSocketError::refused() {
    return UnixSocketError(Kind::refused);
}

} // namespace corvane
