#pragma once

#include "bridge_core/bridge_coordinator.hpp"
#include "local_control/local_control_routing.hpp"

namespace corvane {

/// The application's dispatcher of local-control requests: checks the protocol version, decodes the
/// tool's input from the request's arguments, calls the matching coordinator operation with the
/// request's id and caller, and answers with the result's payload written as JSON text. Keeps no
/// state and records nothing itself: a request it answers on its own leaves no trace in the history.
class LocalControlRouter : public LocalControlRouting {
public:
    /// The coordinator must outlive the router.
    explicit LocalControlRouter(BridgeCoordinator& coordinator);

    /// Always yields a response; its `requestId` is the request's.
    LocalControlResponse route(const LocalControlRequest& request, const CallBound& call) override;

private:
    LocalControlResponse dispatch(const LocalControlRequest& request, const ClientIdentitySummary& client,
                                  const CallBound& call);

    BridgeCoordinator& coordinator_;
};

} // namespace corvane
