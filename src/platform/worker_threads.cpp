/*
 * Shares the indices of one run call among helper threads. run places a Work on its own stack,
 * publishes it through work_, and bumps generation_ under mutex_. Helpers in serve wake, count
 * themselves in working, and claim indices through the atomic next. The caller clears work_ and
 * waits on finished_ until working is zero, so no helper outlives the Work.
 */
#include "platform/worker_threads.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace corvane {

struct WorkerThreads::Work {
    const std::function<void(int)>* part = nullptr;
    int count = 0;
    // Each increment yields a distinct index, so every part runs once. next may run past count.
    std::atomic<int> next{0};
    int working = 0; ///< helpers inside takeParts, under the mutex
};

WorkerThreads::WorkerThreads(unsigned helpers) : wanted_(helpers) {}

WorkerThreads::~WorkerThreads() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

WorkerThreads& WorkerThreads::shared() {
    static WorkerThreads threads(7);
    return threads;
}

void WorkerThreads::start() {
    started_ = true;
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    // The caller also takes parts, so one processor is left to it. With 4 processors and 7 wanted,
    // there are 3 helpers.
    const unsigned helpers = std::min(wanted_, processors - 1);
    try {
        for (unsigned index = 0; index < helpers; ++index)
            threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
        // Fewer threads, or none: the parts are shared among those there are.
    }
}

void WorkerThreads::takeParts(Work& work) {
    for (int index = work.next++; index < work.count; index = work.next++)
        (*work.part)(index);
}

void WorkerThreads::serve() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // seen keeps a helper from joining the same work again after it finishes.
        wake_.wait(lock, [&] { return stopping_ || (work_ != nullptr && generation_ != seen); });
        if (stopping_)
            return;
        seen = generation_;
        Work& work = *work_;
        // The helper is counted under the lock while work_ is still set, so the caller's wait
        // includes it.
        ++work.working;
        lock.unlock();
        takeParts(work);
        lock.lock();
        if (--work.working == 0)
            finished_.notify_all();
    }
}

void WorkerThreads::run(int count, const std::function<void(int)>& part) {
    Work work;
    work.part = &part;
    work.count = count;
    bool shared = false;
    if (count > 1) {
        const std::lock_guard lock(mutex_);
        if (!started_)
            start();
        // A call that finds work_ set runs all of its parts alone.
        if (!threads_.empty() && work_ == nullptr) {
            work_ = &work;
            ++generation_;
            shared = true;
        }
    }
    if (shared)
        wake_.notify_all();
    takeParts(work);
    if (!shared)
        return;
    // Every part is taken: helpers that have not joined in by now are not let in, and those that have
    // are waited for.
    std::unique_lock lock(mutex_);
    // Clearing work_ under the lock keeps late helpers away from a Work that dies on return.
    work_ = nullptr;
    finished_.wait(lock, [&] { return work.working == 0; });
}

} // namespace corvane
