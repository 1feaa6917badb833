/*
 * Builds the bridge status snapshot by asking the terminal adapter for its runtime status on one
 * worker thread and waiting for the answer under a deadline. `outstandingCall` either reuses a
 * status call that has not finished or, once the last one is done, makes a new `StatusCall`,
 * starts the worker on first use and hands the call over through `pending_` and `workReady_`.
 * `runCalls` takes each pending call, makes the adapter call without the service lock and
 * publishes the result or exception into the call, waking every waiter. `snapshot` joins that
 * result with the registry's session counts, the pause state, the client list and the noted
 * request and error, and maps any failure to an unavailable status. The destructor sets
 * `stopping_` and joins the worker.
 */
#include "bridge_core/bridge_status_service.hpp"

#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/session_registry.hpp"
#include "bridge_core/structured_error_mapper.hpp"
#include "bridge_models/bridge_status.hpp"
#include "bridge_models/caught_failure.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_automating.hpp"
#include "bridge_models/terminal_session.hpp"
#include "platform/continuous_time.hpp"
#include "platform/log.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>

namespace corvane {

namespace {

// The operation name on the deadline error, on the mapped snapshot errors and on their log lines.
constexpr const char* statusOperation = "terminal_status";

} // namespace

/// One adapter status call, shared by the thread that makes it and every snapshot waiting on it. Its
/// lock is held only to hand over the outcome.
struct BridgeStatusService::StatusCall {
    std::mutex mutex;
    std::condition_variable finished;
    // Set only by the worker, under this mutex, after `status` and `error` are written. Waiters
    // read all three together under the same lock.
    bool done = false;
    TerminalRuntimeStatus status;
    // Holds the adapter's exception. Each waiting snapshot rethrows this same object.
    std::exception_ptr error;
};

BridgeStatusService::BridgeStatusService(TerminalAutomating& automation, BridgeOperationState& state,
                                         SessionRegistry& registry, Clock now,
                                         std::chrono::milliseconds deadline)
    : automation_(automation), state_(state), registry_(registry), now_(std::move(now)), deadline_(deadline) {
}

BridgeStatusService::~BridgeStatusService() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the worker's wait predicate sees it. A call still pending is taken
        // first, since the worker returns only when nothing is pending.
        stopping_ = true;
    }
    workReady_.notify_all();
    // Joinable only after a snapshot started the worker. The join waits out an adapter call in
    // progress.
    if (worker_.joinable())
        worker_.join();
}

void BridgeStatusService::runCalls() {
    std::unique_lock lock(mutex_);
    while (true) {
        workReady_.wait(lock, [this] { return stopping_ || pending_; });
        if (!pending_)
            return;
        const std::shared_ptr<StatusCall> call = std::move(pending_);
        // Leaves `pending_` empty for the next hand-over, while `call_` still points at this call,
        // so snapshots keep waiting on it until it is done.
        pending_.reset();
        // Released around the adapter call so that client updates, `note` and new snapshots are
        // not held up by a slow terminal.
        lock.unlock();
        TerminalRuntimeStatus status;
        std::exception_ptr error;
        try {
            status = automation_.status();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard callLock(call->mutex);
            call->status = status;
            call->error = error;
            call->done = true;
        }
        // Notified after the call's lock is dropped; waiters recheck `done` under that lock, so
        // none misses the result.
        call->finished.notify_all();
        // Relocked before the next wait, which needs the lock held.
        lock.lock();
    }
}

void BridgeStatusService::updateClients(std::vector<ClientIdentity> clients) {
    std::lock_guard lock(mutex_);
    clients_ = std::move(clients);
}

void BridgeStatusService::addClient(const ClientIdentity& client) {
    std::lock_guard lock(mutex_);
    // Entries are matched by connection id alone; the first match is replaced.
    const auto found = std::find_if(clients_.begin(), clients_.end(), [&](const ClientIdentity& known) {
        return known.connectionId == client.connectionId;
    });
    if (found == clients_.end())
        clients_.push_back(client);
    else
        *found = client;
}

void BridgeStatusService::updateClient(const ClientIdentity& client) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(clients_.begin(), clients_.end(), [&](const ClientIdentity& known) {
        return known.connectionId == client.connectionId;
    });
    // An id that is not listed is ignored, so an update that follows a removal does not bring the
    // client back.
    if (found != clients_.end())
        *found = client;
}

void BridgeStatusService::removeClient(const UUID& connectionId) {
    std::lock_guard lock(mutex_);
    std::erase_if(clients_, [&](const ClientIdentity& known) { return known.connectionId == connectionId; });
}

std::vector<ClientIdentity> BridgeStatusService::clients() const {
    std::lock_guard lock(mutex_);
    return clients_;
}

void BridgeStatusService::note(const UUID& requestId, const std::optional<StructuredError>& error) {
    std::lock_guard lock(mutex_);
    // Both are set under one lock, so a snapshot never pairs one request's id with another
    // request's error.
    lastRequestId_ = requestId;
    lastError_ = error;
}

StructuredError BridgeStatusService::deadlineError() {
    return StructuredError(ErrorCode::terminalNotAvailable,
                           "Terminal.app did not respond within five seconds.", statusOperation, std::nullopt,
                           true, "Verify Terminal.app is responsive, then retry.");
}

std::shared_ptr<BridgeStatusService::StatusCall> BridgeStatusService::outstandingCall() {
    std::unique_lock lock(mutex_);
    bool outstanding = false;
    // `call_` is null before the first snapshot. The call's own lock guards `done`, and the worker
    // never holds it together with `mutex_`.
    if (call_) {
        std::lock_guard callLock(call_->mutex);
        outstanding = !call_->done;
    }
    if (!outstanding) {
        // Started before anything changes, so a thread that cannot be started leaves the service as it
        // was (the snapshot then reports the failure).
        if (!worker_.joinable())
            worker_ = std::thread([this] { runCalls(); });
        // A fresh call each time, so a waiter still holding the previous one reads that call's
        // finished result.
        call_ = std::make_shared<StatusCall>();
        pending_ = call_;
        workReady_.notify_one();
        return call_;
    }
    // Copied under the lock: the shared pointer keeps the call alive for this waiter even after
    // `call_` moves on to a newer one.
    std::shared_ptr<StatusCall> call = call_;
    lock.unlock();
    // A snapshot that finds the last status call still running meets a terminal slow to answer: the
    // debug log shows how often, without a line for the snapshots that are answered in time.
    logging::core().debug("{}: the snapshot waits on the terminal's status call that is still outstanding",
                          statusOperation);
    return call;
}

TerminalRuntimeStatus BridgeStatusService::runtimeStatusWithDeadline() {
    // The end is fixed before the call is obtained. With a 5000 ms deadline and an earlier call
    // already running for 4 s, this snapshot still waits up to 5 s from now.
    const auto end = ContinuousTime::now() + deadline_;
    const std::shared_ptr<StatusCall> call = outstandingCall();

    bool done = false;
    TerminalRuntimeStatus status;
    std::exception_ptr error;
    {
        std::unique_lock callLock(call->mutex);
        while (!call->done) {
            const auto remaining = end - ContinuousTime::now();
            // Checked before each wait, so a deadline of zero or one already past ends the loop at
            // once, and only a call already done gives a result.
            if (remaining <= std::chrono::nanoseconds::zero())
                break;
            // Wake at least once a second so that time spent asleep (which the condition variable's
            // clock may not count) is noticed soon after the machine wakes.
            call->finished.wait_for(callLock,
                                    std::min<std::chrono::nanoseconds>(remaining, std::chrono::seconds(1)));
        }
        // Copied under the call's lock, so the rethrow and the return below hold no lock.
        done = call->done;
        status = call->status;
        error = call->error;
    }
    // The call keeps running; the next snapshot finds it not done and waits on it instead of
    // starting another.
    if (!done)
        throw deadlineError();
    if (error)
        std::rethrow_exception(error);
    return status;
}

BridgeStatus BridgeStatusService::snapshot() {
    BridgeStatus status;
    try {
        const TerminalRuntimeStatus runtime = runtimeStatusWithDeadline();
        SessionRegistry::SessionCounts sessions;
        // Counts are asked only when the terminal runs with at least one window; otherwise both
        // stay as `SessionCounts` was built.
        if (runtime.running && runtime.windowCount >= 1)
            sessions = registry_.sessionCounts();
        // Not running gives `notRunning` whatever the window count; running with 0 windows gives
        // `noWindows`.
        status.terminalState = !runtime.running           ? TerminalState::notRunning
                               : runtime.windowCount == 0 ? TerminalState::noWindows
                                                          : TerminalState::available;
        status.automationPermission = runtime.permission;
        status.windowCount = runtime.windowCount;
        status.sessionCount = sessions.valid;
        status.controllableSessionCount = sessions.controllable;
        status.mcpState = state_.current();
        std::lock_guard lock(mutex_);
        status.connectedClients = clients_;
        status.lastRequestId = lastRequestId_;
        status.lastError = lastError_;
    } catch (...) {
        StructuredError mapped =
            StructuredErrorMapper::map(std::current_exception(), statusOperation, std::nullopt);
        // The terminal's failure is the status itself; a fault of the program is logged.
        if (StructuredErrorMapper::isInternalFault(std::current_exception()))
            logging::core().error("{} failed: {}", statusOperation, describeCaughtFailure());
        // Starts over from a default status, which drops any fields the try filled before the
        // throw.
        status = BridgeStatus();
        status.mcpState = state_.current();
        status.terminalState = TerminalState::unavailable;
        // Only a denied permission is carried over; any other failure leaves the permission
        // unknown.
        status.automationPermission = mapped.code == ErrorCode::automationPermissionDenied
                                          ? AutomationPermission::denied
                                          : AutomationPermission::unknown;
        status.windowCount = 0;
        status.sessionCount = 0;
        status.controllableSessionCount = 0;
        std::lock_guard lock(mutex_);
        status.connectedClients = clients_;
        status.lastRequestId = lastRequestId_;
        // The failure is reported, not stored: the next good snapshot shows the noted error again.
        status.lastError = std::move(mapped);
    }
    // Stamped on both paths with the clock given at construction.
    status.updatedAt = now_();
    return status;
}

} // namespace corvane
