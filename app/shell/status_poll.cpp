/*
 * Polls the coordinator's status on the caller's thread. Between rounds it waits on a condition
 * variable, so a stop() from another thread ends the pause at once.
 */
#include "shell/status_poll.hpp"

#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_core/request_recorder.hpp"

#include <cstdint>
#include <utility>

namespace corvane {

StatusPoll::StatusPoll(BridgeCoordinator& coordinator, const RequestRecorder& recorder,
                       std::chrono::milliseconds interval)
    : coordinator_(coordinator), recorder_(recorder), interval_(interval) {}

void StatusPoll::run(const std::function<void(Round)>& deliver) {
    // The records are copied only when the recorder has changed since the last round.
    std::optional<std::uint64_t> deliveredRevision;
    // The pause comes before each round, so the first status is read one interval after run()
    // starts.
    while (pauseUnlessStopped()) {
        Round round{coordinator_.statusSnapshot(), std::nullopt};
        const std::uint64_t revision = recorder_.revision();
        // An empty optional differs from every revision, so the first round always carries the
        // records.
        if (revision != deliveredRevision) {
            round.records = recorder_.snapshot();
            deliveredRevision = revision;
        }
        deliver(std::move(round));
    }
}

void StatusPoll::stop() {
    {
        const std::lock_guard lock(stopMutex_);
        stopped_ = true;
    }
    stopSignal_.notify_all();
}

bool StatusPoll::pauseUnlessStopped() {
    std::unique_lock lock(stopMutex_);
    // The predicate catches a stop made before the wait begins, and it also covers spurious
    // wakeups.
    stopSignal_.wait_for(lock, interval_, [this] { return stopped_; });
    return !stopped_;
}

} // namespace corvane
