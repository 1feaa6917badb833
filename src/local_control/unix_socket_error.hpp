#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvane {

/// A failure of the local-control socket transport.
class UnixSocketError : public std::runtime_error {
public:
    enum class Kind {
        system,         ///< a POSIX call failed: `callName()` and `errorNumber()` say which and why
        unsafeEndpoint, ///< the path is too long, or holds something other than our own socket
        peerRejected,   ///< the other end runs under another user, or its credentials are unreadable
        disconnected,   ///< a read met the end of the stream or failed
    };

    static UnixSocketError system(std::string callName, std::int32_t errorNumber);
    static UnixSocketError unsafeEndpoint();
    static UnixSocketError peerRejected();
    static UnixSocketError disconnected();

    Kind kind() const noexcept { return kind_; }
    /// The failed call's name ("socket", "bind", "chmod", "listen", "accept", "connect", "lstat",
    /// "unlink", "write"); empty unless the kind is `system`.
    const std::string& callName() const noexcept { return callName_; }
    /// The errno of the failed call; 0 unless the kind is `system`.
    std::int32_t errorNumber() const noexcept { return errorNumber_; }

    bool operator==(const UnixSocketError& other) const {
        return kind_ == other.kind_ && callName_ == other.callName_ && errorNumber_ == other.errorNumber_;
    }

private:
    UnixSocketError(Kind kind, std::string callName, std::int32_t errorNumber);

    Kind kind_;
    std::string callName_;
    std::int32_t errorNumber_;
};

} // namespace corvane
