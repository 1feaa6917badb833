/*
 * Checks that WorkerThreads::run calls the function once for each index below the count and
 * returns only after every call has ended. This holds for counts from zero up, for several callers
 * sharing one pool, and for parts that sleep.
 */
#include "platform/worker_threads.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace corvane {
namespace {

/// How often each part ran.
std::vector<int> runCounts(WorkerThreads& threads, int count) {
    // The counters are atomic because parts run on several threads. A count of 2 at an index shows
    // a duplicate, and 0 shows a skipped part.
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    threads.run(count, [&](int index) { ++runs[static_cast<std::size_t>(index)]; });
    std::vector<int> counts;
    for (const std::atomic<int>& run : runs)
        counts.push_back(run.load());
    return counts;
}

TEST(WorkerThreads, EveryPartRunsOnceWhateverTheirNumber) {
    WorkerThreads threads(3);
    // The counts lie below, at and far above the pool's three threads, zero included, and each is
    // repeated 20 times to catch rare interleavings.
    for (int count : {0, 1, 2, 3, 16, 1000}) {
        for (int repeat = 0; repeat < 20; ++repeat)
            EXPECT_EQ(runCounts(threads, count), std::vector<int>(static_cast<std::size_t>(count), 1))
                << count;
    }
}

TEST(WorkerThreads, CallsFromSeveralThreadsAtOnceEachGetAllTheirParts) {
    WorkerThreads threads(3);
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int caller = 0; caller < 4; ++caller)
        callers.emplace_back([&] {
            for (int repeat = 0; repeat < 200; ++repeat)
                if (runCounts(threads, 16) != std::vector<int>(16, 1))
                    ++wrong;
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(WorkerThreads, APartOnAHelperIsWaitedFor) {
    WorkerThreads threads(3);
    std::atomic<int> finished{0};
    threads.run(4, [&](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++finished;
    });
    // This is read right after run returns, with no other wait, so 4 means run waited for every
    // sleeping part.
    EXPECT_EQ(finished.load(), 4);
}

} // namespace
} // namespace corvane
