#pragma once

#include "local_control/connected_client_tracking.hpp"

namespace corvane {

class BridgeStatusService;

/// Keeps the status's list of connected clients current from the socket server's connections.
class StatusClientTracking : public ConnectedClientTracking {
public:
    explicit StatusClientTracking(BridgeStatusService& status) : status_(status) {}

    void clientAdded(const ClientIdentity& client) override;
    void clientUpdated(const ClientIdentity& client) override;
    void clientRemoved(const UUID& connectionId) override;

private:
    BridgeStatusService& status_;
};

} // namespace corvane
