#pragma once

#include "local_control/request_cancellation.hpp"
#include "mcp_server/json_rpc_message.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace corvane {

class StdioTransport;

/// The tool calls read and not answered yet, and the fixed pool of workers that carry them out: a
/// bounded queue that the reader adds to, workers started as they are first needed and kept, and
/// the cancellation of a call by its id.
///
/// Calls begin their exchanges in the order they were read: a call taken off the queue holds the
/// turn until its work begins to wait on its exchange (it registers a cancellation action) or ends,
/// and no other call is taken meanwhile.
class ToolCallQueue {
public:
    /// Workers that carry out tool calls, each one call at a time. Every call goes over one
    /// connection, one exchange at a time, so more workers would only wait there: one exchanges
    /// while the other writes the answer before and readies the call after.
    static constexpr int workerCount = 2;
    /// Calls read and waiting for a worker, at most; with that many, or with their lines this long
    /// together, reading stops until a worker takes one. A call longer alone still waits its turn.
    static constexpr std::size_t maximumQueuedCalls = 256;
    static constexpr std::size_t maximumQueuedRequestBytes = 4 * 1024 * 1024;

    /// Runs `work` on a thread of its own; throws std::system_error when no thread can be had.
    using ThreadStarter = std::function<void(std::function<void()> work)>;
    /// A call's answer line; it runs on a worker and throws nothing but std::bad_alloc.
    using Answering =
        std::function<std::string(const JSONRPCRequest&, const std::shared_ptr<RequestCancellation>&)>;

    explicit ToolCallQueue(Answering answer);
    /// Waits for the calls still being carried out, then ends the workers.
    ~ToolCallQueue();
    ToolCallQueue(const ToolCallQueue&) = delete;
    ToolCallQueue& operator=(const ToolCallQueue&) = delete;

    /// Once the limit after the end of the input has passed and the calls left are let go, how long
    /// their answers may take to be written before nobody waits for them any more.
    static constexpr std::chrono::milliseconds lastAnswersGrace{1000};
    /// While reading waits for room, how often it looks whether the input has ended.
    static constexpr std::chrono::milliseconds inputWatchInterval{50};

    /// Replaces the way the workers' threads are started (detached threads by default).
    void setThreadStarter(ThreadStarter starter);

    /// Takes calls whose answers are written to `transport`, which must outlive this queue. Once its
    /// input has ended, the calls left have `answerLimit` together: then those not sent yet are
    /// answered without being sent and the one on its exchange stops waiting, and their answers have
    /// `lastAnswersGrace` more to be written.
    void open(StdioTransport& transport, std::chrono::milliseconds answerLimit);

    /// Queues a tool call once there is room (waiting for it), and starts a worker when none is free
    /// and the pool is not full. Without a thread to be had, the calls are carried out on the
    /// calling thread. While it waits for room it watches the input: after the input's end, it waits
    /// no longer than the limit and grace allow. A call read after the limit is never sent. False,
    /// with the call dropped, once the limit and grace are over: nothing more is to be read.
    bool add(JSONRPCRequest request, std::size_t lineLength);

    /// Cancels every call read with this id: one still queued is never carried out, and none of
    /// them is answered.
    void cancelByClient(const nlohmann::json& requestId);

    /// Once the input has ended: waits until no call is left, letting every call go once the limit
    /// has passed, and for their answers no longer than the grace after it.
    void finish();

private:
    /// A tool call read and not answered yet: queued, or being carried out by a worker.
    struct Call {
        JSONRPCRequest request;
        std::size_t lineLength = 0; ///< counted against `maximumQueuedRequestBytes` while queued
        std::string key;            ///< the id as a key of `calls_`
        std::shared_ptr<RequestCancellation> cancellation;
        bool cancelledByClient = false; ///< guarded by `lock_`
        bool holdsTurn = false;         ///< guarded by `lock_`
    };

    /// Starts a worker; false when no thread can be had.
    bool startWorker();
    /// A worker: carries out queued calls, one after another, until the queue ends.
    void work();
    bool hasRoomFor(std::size_t lineLength) const;
    /// Waits until there is room for a line this long (see `add`); false once the grace is over.
    /// `lock_` held.
    bool waitForRoom(std::unique_lock<std::mutex>& lock, std::size_t lineLength);
    /// Lets every call left go, once the limit has passed: the calls not on an exchange are cancelled
    /// first, then those on one. `lock_` held.
    void letGo();
    /// The call at the front of the queue, taken off it with the turn; `lock_` held.
    std::shared_ptr<Call> takeQueuedCall();
    /// Lets the next call be taken, if this one still holds the turn.
    void passTurn(Call& call);
    /// Carries out queued calls on this thread while there is no worker to take them.
    void carryOutWithoutWorkers();
    /// Answers the call unless the client cancelled it, and forgets it.
    void carryOut(const std::shared_ptr<Call>& call);
    void forget(const std::shared_ptr<Call>& call);

    Answering answer_;
    ThreadStarter startThread_;
    StdioTransport* transport_ = nullptr;
    std::chrono::milliseconds answerLimit_{0};

    std::mutex lock_;
    std::condition_variable callQueued_;   ///< wakes a worker
    std::condition_variable callsChanged_; ///< a call was answered or dropped, or a worker ended
    std::condition_variable callTaken_;    ///< there may be room in the queue
    std::deque<std::shared_ptr<Call>> queue_;
    std::size_t queuedBytes_ = 0; ///< the lines of the calls in `queue_`, together
    /// Every call read and not yet answered or dropped, by its id as compact JSON (so 7 and "7" stay
    /// apart).
    std::multimap<std::string, std::shared_ptr<Call>> calls_;
    int workers_ = 0;
    int idleWorkers_ = 0;
    bool turnTaken_ = false; ///< a call taken off the queue has not begun its exchange yet
    bool stopping_ = false;
    bool letGo_ = false; ///< the limit after the input's end has passed
};

} // namespace corvane
