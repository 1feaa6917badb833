#pragma once

#include "bridge_models/client_identity.hpp"
#include "bridge_models/uuid.hpp"

namespace corvane {

/// Keeps the list of connected local-control clients that the status reports. The socket server tells
/// it about each open connection; calls come from the connections' threads.
class ConnectedClientTracking {
public:
    virtual ~ConnectedClientTracking() = default;

    /// A connection's first valid request has arrived: list its client.
    virtual void addClient(const ClientIdentity& client) = 0;
    /// A later request on the same connection: replace the entry with the same connection id.
    virtual void updateClient(const ClientIdentity& client) = 0;
    /// The connection has ended: drop its entry; an unknown id changes nothing.
    virtual void removeClient(const UUID& connectionId) = 0;
};

} // namespace corvane
