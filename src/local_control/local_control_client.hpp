#pragma once

#include "local_control/request_cancellation.hpp"
#include "local_control/unix_socket_connection.hpp"

#include <filesystem>
#include <memory>
#include <mutex>

namespace corvane {

struct LocalControlRequest;
struct LocalControlResponse;
struct RelayedResponse;

/// The relay's end of the local-control socket: one persistent connection, opened on first use and
/// kept for every later call, and one exchange at a time on it.
class LocalControlClient {
public:
    /// Stores the path; connects to nothing and touches no file.
    explicit LocalControlClient(std::filesystem::path socketPath);

    const std::filesystem::path& socketPath() const noexcept { return socketPath_; }

    /// Writes the request as one frame and returns the response read back, as it came (its
    /// `requestId` is not compared). Concurrent callers are served one after another. Blocks with
    /// no time limit. Throws `UnixSocketError`, `LocalControlCodecError` or `JSONDecodingError`;
    /// after any failure the connection is dropped and the next call connects anew.
    ///
    /// With a `cancellation`: a request cancelled while it waits its turn is never written (throws
    /// `RequestCancelledError`), and one cancelled while it is on the wire stops waiting for its
    /// answer at once; the connection is then dropped, since its answer may still come, and the
    /// application goes on with the work.
    LocalControlResponse send(const LocalControlRequest& request,
                              RequestCancellation* cancellation = nullptr);

    /// The same exchange as send(), with the response read as the relay passes it on.
    RelayedResponse relay(const LocalControlRequest& request, RequestCancellation* cancellation = nullptr);

    /// True while a connection is held.
    bool isConnected() const;

private:
    /// The exchange of send() and relay(), the answer's frame read as a `Response`.
    template <class Response> Response exchange(const LocalControlRequest& request, RequestCancellation* cancellation);

    std::filesystem::path socketPath_;
    mutable std::mutex mutex_;
    std::unique_ptr<UnixSocketConnection> connection_;
};

} // namespace corvane
