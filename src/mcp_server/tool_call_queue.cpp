#include "mcp_server/tool_call_queue.hpp"

#include "mcp_server/stdio_transport.hpp"
#include "platform/log.hpp"

#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace corvane {

namespace {

void startDetachedThread(std::function<void()> work) {
    std::thread(std::move(work)).detach();
}

} // namespace

ToolCallQueue::ToolCallQueue(Answering answer)
    : answer_(std::move(answer)), startThread_(startDetachedThread) {}

ToolCallQueue::~ToolCallQueue() {
    std::unique_lock lock(lock_);
    stopping_ = true;
    callQueued_.notify_all();
    callsChanged_.wait(lock, [this] { return workers_ == 0; });
}

void ToolCallQueue::setThreadStarter(ThreadStarter starter) {
    startThread_ = std::move(starter);
}

void ToolCallQueue::open(StdioTransport& transport, std::chrono::milliseconds answerLimit) {
    transport_ = &transport;
    answerLimit_ = answerLimit;
}

bool ToolCallQueue::add(JSONRPCRequest request, std::size_t lineLength) {
    auto call = std::make_shared<Call>();
    call->cancellation = std::make_shared<RequestCancellation>([this, weakCall = std::weak_ptr<Call>(call)] {
        if (auto waiting = weakCall.lock()) {
            passTurn(*waiting);
        }
    });
    call->key = jsonRPCIdKey(request.message.at("id"));
    call->request = std::move(request);
    call->lineLength = lineLength;
    bool startsWorker = false;
    {
        std::unique_lock lock(lock_);
        if (!waitForRoom(lock, lineLength)) {
            return false;
        }
        if (letGo_) {
            call->cancellation->cancel(); // answered without being sent
        }
        auto entry = calls_.emplace(call->key, call);
        try {
            queue_.push_back(call);
        } catch (...) {
            calls_.erase(entry);
            throw;
        }
        queuedBytes_ += lineLength;
        startsWorker = queue_.size() > std::size_t(idleWorkers_) && workers_ < workerCount;
        if (startsWorker) {
            ++workers_;
        }
    }
    callQueued_.notify_one();
    if (startsWorker && !startWorker()) {
        carryOutWithoutWorkers();
    }
    return true;
}

bool ToolCallQueue::hasRoomFor(std::size_t lineLength) const {
    // A call alone in the queue always has room, whatever its length.
    return workers_ == 0 || queue_.empty() ||
           (queue_.size() < maximumQueuedCalls && queuedBytes_ + lineLength <= maximumQueuedRequestBytes);
}

bool ToolCallQueue::waitForRoom(std::unique_lock<std::mutex>& lock, std::size_t lineLength) {
    const auto hasRoom = [this, lineLength] { return hasRoomFor(lineLength); };
    while (true) {
        // Looking at the input costs a system call: only while there is no room, or where the limit
        // may already have passed.
        const std::optional<std::chrono::steady_clock::time_point> ended =
            transport_->inputEndedAt(!hasRoom());
        if (!ended) {
            if (callTaken_.wait_for(lock, inputWatchInterval, hasRoom)) {
                return true;
            }
            continue;
        }
        const auto limit = *ended + answerLimit_;
        if (!letGo_ && std::chrono::steady_clock::now() >= limit) {
            letGo();
        }
        if (!letGo_) {
            if (callTaken_.wait_until(lock, limit, hasRoom)) {
                return true;
            }
            continue;
        }
        return callTaken_.wait_until(lock, limit + lastAnswersGrace, hasRoom);
    }
}

bool ToolCallQueue::startWorker() {
    try {
        startThread_([this] { work(); });
        return true;
    } catch (const std::exception& error) {
        logging::relay().warn("no thread for a worker, calls wait for a busy one: {}", error.what());
        std::lock_guard lock(lock_);
        --workers_;
        callsChanged_.notify_all();
        return false;
    }
}

void ToolCallQueue::work() {
    std::unique_lock lock(lock_);
    while (true) {
        ++idleWorkers_;
        callQueued_.wait(lock, [this] { return (stopping_ && queue_.empty()) || (!queue_.empty() && !turnTaken_); });
        --idleWorkers_;
        if (queue_.empty()) {
            --workers_;
            callsChanged_.notify_all();
            return;
        }
        std::shared_ptr<Call> call = takeQueuedCall();
        lock.unlock();
        carryOut(call);
        lock.lock();
    }
}

std::shared_ptr<ToolCallQueue::Call> ToolCallQueue::takeQueuedCall() {
    std::shared_ptr<Call> call = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= call->lineLength;
    call->holdsTurn = true;
    turnTaken_ = true;
    callTaken_.notify_one();
    return call;
}

void ToolCallQueue::passTurn(Call& call) {
    {
        std::lock_guard lock(lock_);
        if (!call.holdsTurn) {
            return;
        }
        call.holdsTurn = false;
        turnTaken_ = false;
    }
    callQueued_.notify_one();
}

void ToolCallQueue::carryOutWithoutWorkers() {
    // Without a thread to be had, calls are answered on the reader's thread rather than not at all.
    std::unique_lock lock(lock_);
    while (workers_ == 0 && !queue_.empty()) {
        std::shared_ptr<Call> call = takeQueuedCall();
        lock.unlock();
        carryOut(call);
        lock.lock();
    }
}

void ToolCallQueue::carryOut(const std::shared_ptr<Call>& call) {
    auto cancelledByClient = [this, &call] {
        std::lock_guard lock(lock_);
        return call->cancelledByClient;
    };
    try {
        if (!cancelledByClient()) {
            std::string answer = answer_(call->request, call->cancellation);
            passTurn(*call);
            // The client has given up on a cancelled call and must not see an answer for it. A
            // cancellation that crosses the answer on its way is too late, which the client expects.
            if (!cancelledByClient()) {
                transport_->writeMessage(answer);
            }
        }
    } catch (const std::bad_alloc&) {
        // Not even the error answer could be made.
        logging::relay().error("out of memory carrying out a call; it is answered as an internal error");
        if (!cancelledByClient()) {
            answerOutOfMemory(*transport_, call->request.idText);
        }
    }
    passTurn(*call);
    forget(call);
}

void ToolCallQueue::forget(const std::shared_ptr<Call>& call) {
    std::lock_guard lock(lock_);
    auto [first, last] = calls_.equal_range(call->key);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == call) {
            calls_.erase(entry);
            break;
        }
    }
    callsChanged_.notify_all();
}

void ToolCallQueue::cancelByClient(const nlohmann::json& requestId) {
    std::lock_guard lock(lock_);
    auto [first, last] = calls_.equal_range(jsonRPCIdKey(requestId));
    for (auto entry = first; entry != last; ++entry) {
        entry->second->cancelledByClient = true;
        entry->second->cancellation->cancel();
    }
}

void ToolCallQueue::finish() {
    // One limit for every call left: queued behind an application that does not answer, each
    // waiting its own limit in turn would keep the client waiting for all of them together.
    const auto limit = transport_->inputEndedAt().value_or(std::chrono::steady_clock::now()) + answerLimit_;
    std::unique_lock lock(lock_);
    const auto noCallLeft = [this] { return calls_.empty(); };
    if (!letGo_ && callsChanged_.wait_until(lock, limit, noCallLeft)) {
        return;
    }
    if (!letGo_) {
        letGo();
    }
    // An answer still unwritten then has nobody reading it; its worker drops it when its own wait for
    // the output runs out.
    if (!callsChanged_.wait_until(lock, limit + lastAnswersGrace, noCallLeft)) {
        logging::relay().info("{} calls left unanswered as the relay ends", calls_.size());
    }
}

void ToolCallQueue::letGo() {
    letGo_ = true;
    // A call not sent yet is answered without being sent; one on its exchange stops waiting. The calls
    // that wait for nothing that cancelling wakes go first: letting the one on its exchange go frees the
    // connection, and a call behind it that is not cancelled by then would go out on a new one.
    for (const bool waitingOnAnExchange : {false, true}) {
        for (const auto& [key, call] : calls_) {
            if (call->cancellation->waitingSince().has_value() == waitingOnAnExchange) {
                call->cancellation->cancel();
            }
        }
    }
}

} // namespace corvane
