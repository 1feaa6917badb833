#pragma once

namespace corvane {

struct LocalControlRequest;
struct LocalControlResponse;

/// Turns one decoded request into its response. `LocalControlRouter` is the application's; tests
/// put fakes in its place. Calls from several connections may run at the same time.
class LocalControlRouting {
public:
    virtual ~LocalControlRouting() = default;

    /// Always yields a response; failures travel inside it.
    virtual LocalControlResponse route(const LocalControlRequest& request) = 0;
};

} // namespace corvane
