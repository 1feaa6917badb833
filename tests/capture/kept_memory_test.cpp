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

// What is kept shows in what `take` hands out: a kept buffer still holds what was written to it, and
// one fresh from the system holds zeros. The sizes are larger than any that the C library serves
// again from memory it was given back, so a buffer that is not kept never comes back with its bytes.

/// A buffer of `bytes` with `mark` in its last byte, given back at once.
void giveBackMarked(std::size_t bytes, std::uint8_t mark) {
    kept_memory::Buffer buffer = kept_memory::take(bytes);
    buffer[bytes - 1] = mark;
}

TEST(KeptMemory, OnlyTheLatestBuffersGivenBackAreKept) {
    constexpr std::size_t size = 40 * megabyte;
    constexpr std::size_t givenBack = kept_memory::keptBuffers + 2;
    {
        std::vector<kept_memory::Buffer> held;
        for (std::size_t number = 1; number <= givenBack; ++number) {
            held.push_back(kept_memory::take(size));
            held.back()[size - 1] = static_cast<std::uint8_t>(number);
        }
        for (kept_memory::Buffer& buffer : held)
            buffer.reset(); // in the order they were taken
    }

    // The latest given back first, then new ones: the earlier buffers went back to the system.
    std::vector<kept_memory::Buffer> taken;
    std::vector<std::size_t> marks;
    std::vector<std::size_t> expected;
    for (std::size_t index = 0; index < givenBack; ++index) {
        taken.push_back(kept_memory::take(size));
        marks.push_back(taken.back()[size - 1]);
        expected.push_back(index < kept_memory::keptBuffers ? givenBack - index : 0);
    }
    EXPECT_EQ(marks, expected);
}

TEST(KeptMemory, ABufferLargerThanTheLargestKeptGoesBackToTheSystemAtOnce) {
    const struct {
        std::size_t bytes;
        bool kept;
    } cases[] = {
        {kept_memory::largestKept, true},
        {kept_memory::largestKept + 1, false},
        {kept_memory::largestKept * 2, false},
    };
    for (const auto& test : cases) {
        giveBackMarked(test.bytes, 7);
        const kept_memory::Buffer again = kept_memory::take(test.bytes);
        EXPECT_EQ(again[test.bytes - 1], test.kept ? 7 : 0) << test.bytes;
    }
}

} // namespace
} // namespace corvane
