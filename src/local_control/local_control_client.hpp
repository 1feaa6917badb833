#pragma once

#include "local_control/request_cancellation.hpp"
#include "local_control/unix_socket_connection.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace corvane {

struct LocalControlRequest;
struct LocalControlResponse;
struct WrittenLocalControlResponse;

/// A request that was written, whole or in part, and whose answer never came or could not be read:
/// the application may have carried it out, so it must not be sent again blindly.
class UnansweredRequestError : public std::runtime_error {
public:
    /// `cause` describes the failure that ended the exchange.
    explicit UnansweredRequestError(const std::string& cause);
    ~UnansweredRequestError() override;
};

/// The relay's end of the local-control socket: one persistent connection, opened on first use and
/// kept for every later call, and one exchange at a time on it.
class LocalControlClient {
public:
    /// Stores the path; connects to nothing and touches no file.
    explicit LocalControlClient(std::filesystem::path socketPath);

    /// Writes the request as one frame and returns the response read back, which answers this
    /// request: an answer to any other counts as one that cannot be read. Concurrent callers are
    /// served one after another. `Response` is LocalControlResponse, or WrittenLocalControlResponse for
    /// a response passed on as its text. Blocks with no time limit. After any failure the connection is
    /// dropped and the next call connects anew. A kept connection that turns out closed before any
    /// byte of the request was written (found so while idle, or refusing the first byte), or a
    /// connection that the application refused unread (`LocalControlCodec::refusalFrame`), is replaced
    /// by a fresh one, once per call: nothing of the request reached the application. A failure
    /// before any byte of the request was written throws `UnixSocketError`, the failed call's
    /// `PlatformError` or `LocalControlCodecError`, and a refusal `UnixSocketError` `refused`; any
    /// other failure after that throws `UnansweredRequestError`.
    ///
    /// With a `cancellation`: a request cancelled while it waits its turn, or while it connects, is
    /// never written (throws `RequestCancelledError`), and one cancelled while it is on the wire
    /// stops waiting for its answer at once (throws `UnansweredRequestError`); the connection is then
    /// dropped, since its answer may still come.
    template <class Response = LocalControlResponse>
    Response send(const LocalControlRequest& request, RequestCancellation* cancellation = nullptr);

private:
    /// One exchange on the connection, which is dropped when it fails.
    template <class Response>
    Response exchange(const LocalControlRequest& request, RequestCancellation* cancellation);

    std::filesystem::path socketPath_;
    std::mutex mutex_;
    std::unique_ptr<UnixSocketConnection> connection_;
};

} // namespace corvane
