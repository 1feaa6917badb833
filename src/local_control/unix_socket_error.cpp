#include "local_control/unix_socket_error.hpp"

#include "platform/system_error_text.hpp"

namespace corvane {

namespace {

std::string describe(UnixSocketError::Kind kind, const std::string& callName, std::int32_t errorNumber) {
    switch (kind) {
    case UnixSocketError::Kind::system:
        return callName + " failed: " + systemErrorText(errorNumber);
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

UnixSocketError::UnixSocketError(Kind kind, std::string callName, std::int32_t errorNumber)
    : std::runtime_error(describe(kind, callName, errorNumber)), kind_(kind), callName_(std::move(callName)),
      errorNumber_(errorNumber) {}

UnixSocketError UnixSocketError::system(std::string callName, std::int32_t errorNumber) {
    return UnixSocketError(Kind::system, std::move(callName), errorNumber);
}

UnixSocketError UnixSocketError::unsafeEndpoint() {
    return UnixSocketError(Kind::unsafeEndpoint, {}, 0);
}

UnixSocketError UnixSocketError::peerRejected() {
    return UnixSocketError(Kind::peerRejected, {}, 0);
}

UnixSocketError UnixSocketError::disconnected() {
    return UnixSocketError(Kind::disconnected, {}, 0);
}

} // namespace corvane
