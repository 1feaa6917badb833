#include "capture/kept_memory.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace corvane {
namespace {

constexpr std::size_t megabyte = std::size_t{1} << 20;

TEST(KeptMemory, TheRoomOfALargeBufferServesTheNextThatFits) {
    std::uint8_t* first = nullptr;
    {
        kept_memory::Buffer buffer = kept_memory::take(10 * megabyte);
        first = buffer.get();
        buffer[10 * megabyte - 1] = 7; // the whole room is there to write
    }
    kept_memory::Buffer smaller = kept_memory::take(9 * megabyte);
    EXPECT_EQ(smaller.get(), first);
    kept_memory::Buffer larger = kept_memory::take(20 * megabyte);
    EXPECT_NE(larger.get(), first);
}

TEST(KeptMemory, NoMoreThanAFewBuffersOfBoundedSizeAreKept) {
    // Pictures of every size, one after another and several at once, as captures of many windows make.
    for (int round = 0; round < 50; ++round) {
        std::vector<kept_memory::Buffer> held;
        for (std::size_t size : {megabyte / 4, 3 * megabyte, std::size_t(round + 1) * megabyte,
                                 kept_memory::largestKept + megabyte})
            held.push_back(kept_memory::take(size));
    }
    EXPECT_LE(kept_memory::keptCount(), kept_memory::keptBuffers);
    EXPECT_LE(kept_memory::keptBytes(), kept_memory::keptBuffers * kept_memory::largestKept);

    // A buffer too large to keep goes back to the system at once.
    const std::size_t before = kept_memory::keptBytes();
    { kept_memory::Buffer huge = kept_memory::take(kept_memory::largestKept * 2); }
    EXPECT_EQ(kept_memory::keptBytes(), before);
}

} // namespace
} // namespace corvane
