#include "bridge_core/coalescing_writer.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvane {
namespace {

/// A state that callers change and a writer whose writes record the revision they wrote. The first
/// write can be held until the test lets it go, so that other callers pile up behind it.
class CoalescingWriterTest : public ::testing::Test {
protected:
    CoalescingWriterTest() { settings.persistentHistoryEnabled = true; }

    /// Writes the state as it stands; the write that `holdNextWrite` marked waits for `release` first, and
    /// a write whose revision is in `failing` throws.
    std::uint64_t writeLatest() {
        const std::uint64_t revision = state.load();
        if (holding.exchange(false))
            release.get_future().wait();
        std::lock_guard lock(mutex);
        if (failing.count(revision) != 0 && attempts[revision]++ < failing.at(revision))
            throw std::runtime_error("disk full at " + std::to_string(revision));
        written.push_back(revision);
        return revision;
    }

    /// Changes the state and writes it, as a recorder's persist does; the failure, if any, as text.
    std::string change(const PrivacyRetentionSettings& under) {
        const std::uint64_t revision = ++state;
        try {
            writer.write(revision, under, [this] { return writeLatest(); });
            return "";
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    /// Starts a caller whose write is held, and waits until it writes.
    std::future<std::string> startHeldWrite() {
        holding = true;
        auto first = std::async(std::launch::async, [this] { return change(settings); });
        while (holding.load())
            std::this_thread::yield();
        return first;
    }

    /// Starts `count` callers and waits until all of them wait for the held write.
    std::vector<std::future<std::string>> pileUp(std::size_t count, const PrivacyRetentionSettings& under) {
        std::vector<std::future<std::string>> callers;
        const std::size_t before = writer.waiting();
        for (std::size_t index = 0; index < count; ++index)
            callers.push_back(std::async(std::launch::async, [this, under] { return change(under); }));
        while (writer.waiting() < before + count)
            std::this_thread::yield();
        return callers;
    }

    PrivacyRetentionSettings settings;
    CoalescingWriter writer;
    std::atomic<std::uint64_t> state{0};
    std::atomic<bool> holding{false};
    std::promise<void> release;
    std::mutex mutex;
    std::map<std::uint64_t, int> failing; // revision -> how many of its writes fail
    std::map<std::uint64_t, int> attempts;
    std::vector<std::uint64_t> written;
};

TEST_F(CoalescingWriterTest, CallersThatPileUpAreServedByOneWriteOfTheLatestState) {
    auto first = startHeldWrite();
    auto waiting = pileUp(4, settings);
    release.set_value();

    EXPECT_EQ(first.get(), "");
    for (auto& caller : waiting)
        EXPECT_EQ(caller.get(), "");
    EXPECT_EQ(written, (std::vector<std::uint64_t>{1, 5})) << "the held write, then one of the latest state";
    EXPECT_EQ(writer.waiting(), 0u);
}

TEST_F(CoalescingWriterTest, EveryCallerWritesForItselfWhenNoWriteRunsMeanwhile) {
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(change(settings), "");
    // The same revision again: a write that finished before the caller came does not serve it, since the
    // document may have changed since.
    writer.write(state.load(), settings, [this] { return writeLatest(); });
    EXPECT_EQ(written, (std::vector<std::uint64_t>{1, 2, 3, 3}));
}

TEST_F(CoalescingWriterTest, AWriteUnderOtherSettingsServesNoCallerThatWaited) {
    PrivacyRetentionSettings lean = settings;
    lean.storeCommandBody = !settings.storeCommandBody;
    auto first = startHeldWrite();
    auto sameSettings = pileUp(1, settings);
    auto otherSettings = pileUp(1, lean);
    release.set_value();

    EXPECT_EQ(first.get(), "");
    EXPECT_EQ(sameSettings[0].get(), "");
    EXPECT_EQ(otherSettings[0].get(), "");
    // After the held write, each of the two writes the latest state; whichever went first cannot serve
    // the other.
    EXPECT_EQ(written, (std::vector<std::uint64_t>{1, 3, 3}));
}

TEST_F(CoalescingWriterTest, AFailedWriteReachesItsCallerAndTheCallersWaitingWriteForThemselves) {
    struct Case {
        const char* name;
        int failuresOfTheLatest; // how many writes of the latest state fail after the held one
        std::size_t failedCallers;
        std::vector<std::uint64_t> written;
    };
    const Case cases[] = {
        {"the held write fails, the next one holds everyone's state", 0, 1, {3}},
        {"the next one fails too, and the one after it serves the rest", 1, 2, {3}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        state = 0;
        written.clear();
        attempts.clear();
        failing = {{1, 1}, {3, testCase.failuresOfTheLatest}};
        release = std::promise<void>();

        auto first = startHeldWrite();
        auto waiting = pileUp(2, settings);
        release.set_value();

        EXPECT_EQ(first.get(), "disk full at 1") << "the caller whose write failed hears of it";
        std::size_t failed = 1;
        for (auto& caller : waiting) {
            const std::string failure = caller.get();
            if (!failure.empty()) {
                EXPECT_EQ(failure, "disk full at 3");
                ++failed;
            }
        }
        EXPECT_EQ(failed, testCase.failedCallers);
        EXPECT_EQ(written, testCase.written);
    }
}

} // namespace
} // namespace corvane
