#pragma once

#include "bridge_core/bridge_status_service.hpp"
#include "local_control/connected_client_tracking.hpp"

namespace corvane {

/// Keeps the status service's connected clients current with the server's open connections.
class BridgeStatusClientTracking : public ConnectedClientTracking {
public:
    /// The status service must outlive this object.
    explicit BridgeStatusClientTracking(BridgeStatusService& statusService) : statusService_(statusService) {}

    void clientAdded(const ClientIdentity& client) override { statusService_.addClient(client); }
    void clientUpdated(const ClientIdentity& client) override { statusService_.updateClient(client); }
    void clientRemoved(const UUID& connectionId) override { statusService_.removeClient(connectionId); }

private:
    BridgeStatusService& statusService_;
};

} // namespace corvane
