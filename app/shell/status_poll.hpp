#pragma once

#include "bridge_models/bridge_status.hpp"
#include "bridge_models/mcp_request_record.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace corvane {

class BridgeCoordinator;
class RequestRecorder;

/// The status poll: rounds that read the bridge's status, a pause between two rounds, until it is
/// stopped. It runs on the thread that calls run(); each round is handed on from there.
class StatusPoll {
public:
    /// What one round read. The records are there only when the recorder changed since the last round
    /// that carried them (always in the first round).
    struct Round {
        BridgeStatus status;
        std::optional<std::vector<MCPRequestRecord>> records;
    };

    StatusPoll(BridgeCoordinator& coordinator, const RequestRecorder& recorder,
               std::chrono::milliseconds interval);

    /// Pauses, reads a round and hands it to `deliver`, again and again until stop(); returns at once
    /// when the poll was stopped before.
    void run(const std::function<void(Round)>& deliver);
    /// Ends run() at its current pause (or after the round it is reading); a later run() returns at once.
    void stop();

private:
    bool pauseUnlessStopped();

    BridgeCoordinator& coordinator_;
    const RequestRecorder& recorder_;
    std::chrono::milliseconds interval_;
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopped_ = false;
};

} // namespace corvane
