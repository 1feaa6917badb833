/*
 * Closes files on one background thread. close() queues a file and starts the thread on first use.
 * The thread takes the whole queue under the mutex and closes that batch outside it. The
 * destructor requests a stop and joins.
 */
#include "platform/deferred_closer.hpp"

#include <utility>

namespace corvane {

DeferredCloser::~DeferredCloser() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void DeferredCloser::close(OpenFile file) {
    if (!file.isOpen()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(file));
        if (!thread_.joinable()) {
            thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
        }
    }
    wake_.notify_one();
}

void DeferredCloser::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, stop, [this] { return !pending_.empty(); });
        std::vector<OpenFile> closing = std::move(pending_);
        pending_.clear();
        // A stop ends the thread only once the queue is empty, so files queued before it are still
        // closed.
        if (closing.empty() && stop.stop_requested()) {
            return;
        }
        lock.unlock();
        // Destroying the batch closes its files, unlocked so close() can keep queuing.
        closing.clear();
        lock.lock();
    }
}

} // namespace corvane
