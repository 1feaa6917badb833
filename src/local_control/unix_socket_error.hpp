#pragma once

#include <stdexcept>

namespace corvane {

/// A failure of the local-control socket transport that is not a failed system call; a failed call
/// throws its `PlatformError` (`systemCallError`: the POSIX domain, the errno value, and the call's
/// name in the description).
class UnixSocketError : public std::runtime_error {
public:
    enum class Kind {
        unsafeEndpoint, ///< the path is too long, or holds something other than our own socket
        peerRejected,   ///< the other end runs under another user, or its credentials are unreadable
        disconnected,   ///< a read met the end of the stream or failed
        stalled,        ///< a frame did not arrive whole within its time
        refused,        ///< the application closed the connection without reading from it
    };

    static UnixSocketError unsafeEndpoint();
    static UnixSocketError peerRejected();
    static UnixSocketError disconnected();
    static UnixSocketError stalled();
    static UnixSocketError refused();

    Kind kind() const noexcept { return kind_; }

    bool operator==(const UnixSocketError& other) const { return kind_ == other.kind_; }

private:
    explicit UnixSocketError(Kind kind);

    Kind kind_;
};

} // namespace corvane
