#pragma once

#include "bridge_core/connected_client_tracking.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/clock.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/uuid.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvane {

struct BridgeStatus;
class TerminalAutomating;
struct TerminalRuntimeStatus;

class BridgeOperationState;
class SessionRegistry;

/// Builds the status snapshot: the terminal's runtime status, asked of the adapter under a deadline,
/// joined with the registry's current sessions, the pause state, the connected clients and the last
/// request and error that the coordinator noted. Never fails.
///
/// A status call that misses the deadline is not cancelled: it runs on until the adapter answers, and
/// the adapter's later calls queue behind it. While such a call is outstanding no second one is
/// started; a snapshot taken meanwhile waits on the outstanding call, under its own deadline, and notes
/// so in the log at the debug level.
class BridgeStatusService : public ConnectedClientTracking {
public:
    static constexpr std::chrono::milliseconds defaultDeadline{5000};

    BridgeStatusService(TerminalAutomating& automation, BridgeOperationState& state,
                        SessionRegistry& registry, Clock now,
                        std::chrono::milliseconds deadline = defaultDeadline);
    /// Waits for an outstanding adapter status call to end: it uses the adapter.
    ~BridgeStatusService();

    BridgeStatusService(const BridgeStatusService&) = delete;
    BridgeStatusService& operator=(const BridgeStatusService&) = delete;

    /// Replaces the whole client list.
    void updateClients(std::vector<ClientIdentity> clients);
    /// Adds a connected client, or replaces the entry with the same connection id.
    void addClient(const ClientIdentity& client) override;
    /// Replaces the entry with the same connection id; a connection no longer listed stays gone.
    void updateClient(const ClientIdentity& client) override;
    /// Drops the entry of a connection that ended.
    void removeClient(const UUID& connectionId) override;
    std::vector<ClientIdentity> clients() const;

    /// Sets the last request id and the last error together; an absent error clears it.
    void note(const UUID& requestId, const std::optional<StructuredError>& error);

    /// The current status. When the runtime status fails or misses the deadline, the terminal is
    /// "unavailable" and the snapshot carries that error as its last error (without storing it).
    BridgeStatus snapshot();

    /// The error of a missed deadline, whatever its length.
    static StructuredError deadlineError();

private:
    struct StatusCall;

    TerminalRuntimeStatus runtimeStatusWithDeadline();
    std::shared_ptr<StatusCall> outstandingCall();
    void runCalls();

    TerminalAutomating& automation_;
    BridgeOperationState& state_;
    SessionRegistry& registry_;
    const Clock now_;
    const std::chrono::milliseconds deadline_;

    mutable std::mutex mutex_;
    std::vector<ClientIdentity> clients_;
    std::optional<UUID> lastRequestId_;
    std::optional<StructuredError> lastError_;
    std::shared_ptr<StatusCall> call_;
    // One thread, started at the first snapshot, makes every adapter status call in turn.
    std::shared_ptr<StatusCall> pending_;
    std::condition_variable workReady_;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace corvane
