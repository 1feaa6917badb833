/*
 * Forwards each connection event from the socket server to the status service: the client's
 * identity on add or update, and the connection id on removal.
 */
#include "status_client_tracking.hpp"

#include "bridge_core/bridge_status_service.hpp"

namespace corvane {

void StatusClientTracking::clientAdded(const ClientIdentity& client) {
    status_.addClient(client);
}

void StatusClientTracking::clientUpdated(const ClientIdentity& client) {
    status_.updateClient(client);
}

void StatusClientTracking::clientRemoved(const UUID& connectionId) {
    status_.removeClient(connectionId);
}

} // namespace corvane
