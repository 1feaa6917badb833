#pragma once

#include "bridge_models/client_identity.hpp"
#include "bridge_models/uuid.hpp"

namespace corvane {

/// Keeps the list of connected local-control clients that the status reports. The server tells it
/// about each open connection; calls come from the connections' threads.
class ConnectedClientTracking {
public:
    virtual ~ConnectedClientTracking() = default;

    /// Adds the client of a connection, or replaces the entry with the same connection id.
    virtual void clientSeen(const ClientIdentity& client) = 0;
    /// Removes the entry of a connection that has ended; an unknown id changes nothing.
    virtual void clientGone(const UUID& connectionId) = 0;
};

} // namespace corvane
