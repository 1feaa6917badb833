#include "shell/settings_save_queue.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane {
namespace {

PrivacyRetentionSettings keptFor(std::int64_t days) {
    PrivacyRetentionSettings settings;
    settings.retentionDays = days;
    return settings;
}

// Only the first value starts a save; values queued while it runs are overtaken by the newest, whose
// batch carries every caller that waited; an empty queue ends the save, and the next value starts one.
TEST(SettingsSaveQueueTest, TheNewestValueWaitsWithEveryCallerAndOneSaveRunsAtATime) {
    SettingsSaveQueue queue;
    std::vector<std::string> done;
    EXPECT_TRUE(queue.enqueue(keptFor(1), [&] { done.push_back("first"); }));
    auto batch = queue.next();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->settings, keptFor(1));
    ASSERT_EQ(batch->completions.size(), 1u);

    EXPECT_FALSE(queue.enqueue(keptFor(2), [&] { done.push_back("second"); }));
    EXPECT_FALSE(queue.enqueue(keptFor(3), {}));
    EXPECT_FALSE(queue.enqueue(keptFor(4), [&] { done.push_back("fourth"); }));
    batch = queue.next();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->settings, keptFor(4));
    for (const auto& completion : batch->completions) {
        completion();
    }
    EXPECT_EQ(done, (std::vector<std::string>{"second", "fourth"}));

    EXPECT_FALSE(queue.next());
    EXPECT_TRUE(queue.enqueue(keptFor(5), {})) << "the save ended with the empty queue";
}

} // namespace
} // namespace corvane
