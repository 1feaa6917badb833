#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

/// A few threads kept for sharing out the parts of one piece of work, such as a picture's rows.
class WorkerThreads {
public:
    /// Up to `helpers` threads besides the caller's, started on first use; fewer where the system has
    /// fewer processors or refuses to start more.
    explicit WorkerThreads(unsigned helpers);
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    /// The threads that a process shares its work among.
    static WorkerThreads& shared();

    /// Runs `part(index)` once for every index from 0 up to `count`, on the calling thread and on those
    /// of the helpers that are free, and returns when every part is done. Each thread takes the next part
    /// that none has taken: a helper that wakes late finds the work done and is not waited for. `part`
    /// must not throw. While one call shares its work, another runs all of its own parts itself.
    void run(int count, const std::function<void(int)>& part);

private:
    struct Work;

    void start();
    void serve();
    static void takeParts(Work& work);

    unsigned wanted_;
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    Work* work_ = nullptr;         ///< the work under way, while the caller still takes parts of it
    std::uint64_t generation_ = 0; ///< counts the works handed out
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace corvane
