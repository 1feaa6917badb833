#pragma once

namespace corvane {

class CallBound;
struct LocalControlRequest;
struct LocalControlResponse;

/// Turns one decoded request into its response. `LocalControlRouter` is the application's; tests
/// put fakes in its place. Calls from several connections may run at the same time.
class LocalControlRouting {
public:
    virtual ~LocalControlRouting() = default;

    /// Always yields a response; failures travel inside it. The request's work is bounded by `call`,
    /// made when the request was read.
    virtual LocalControlResponse route(const LocalControlRequest& request, const CallBound& call) = 0;
};

} // namespace corvane
