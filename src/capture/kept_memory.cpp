#include "capture/kept_memory.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <new>
#include <sys/mman.h>

namespace corvane::kept_memory {

namespace {

constexpr std::size_t hugePage = 2 << 20;

struct Kept {
    std::uint8_t* buffer = nullptr;
    std::size_t bytes = 0; ///< the room it has, which may exceed what it was taken for
};

std::mutex keptMutex;
std::array<Kept, keptBuffers> kept; // the oldest given back first
std::size_t keptNow = 0;

/// Takes entry `index` out of the kept ones.
Kept remove(std::size_t index) {
    const Kept entry = kept[index];
    std::move(kept.begin() + static_cast<std::ptrdiff_t>(index) + 1,
              kept.begin() + static_cast<std::ptrdiff_t>(keptNow),
              kept.begin() + static_cast<std::ptrdiff_t>(index));
    kept[--keptNow] = {};
    return entry;
}

/// The room a request of `bytes` is given: whole huge pages from half of one up.
std::size_t roomFor(std::size_t bytes) {
    if (bytes >= hugePage / 2)
        return (bytes + hugePage - 1) / hugePage * hugePage;
    return std::max<std::size_t>(bytes, 1);
}

std::uint8_t* allocate(std::size_t room) {
    if (room >= hugePage) {
        if (void* buffer = std::aligned_alloc(hugePage, room)) {
            madvise(buffer, room, MADV_HUGEPAGE); // only a hint: without it, ordinary pages
            return static_cast<std::uint8_t*>(buffer);
        }
    }
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(room));
    if (buffer == nullptr)
        throw std::bad_alloc();
    return buffer;
}

} // namespace

void Return::operator()(std::uint8_t* buffer) const {
    if (buffer == nullptr)
        return;
    if (bytes < hugePage || bytes > largestKept) {
        std::free(buffer);
        return;
    }
    std::uint8_t* dropped = nullptr;
    {
        const std::lock_guard lock(keptMutex);
        if (keptNow == kept.size())
            dropped = remove(0).buffer;
        kept[keptNow++] = {buffer, bytes};
    }
    std::free(dropped);
}

Buffer take(std::size_t bytes) {
    const std::size_t room = roomFor(bytes);
    if (room >= hugePage) {
        const std::lock_guard lock(keptMutex);
        // The smallest kept buffer that is large enough, the latest of equal ones.
        std::size_t best = keptNow;
        for (std::size_t index = 0; index < keptNow; ++index)
            if (kept[index].bytes >= room && (best == keptNow || kept[index].bytes <= kept[best].bytes))
                best = index;
        if (best != keptNow) {
            const Kept found = remove(best);
            return Buffer(found.buffer, Return{found.bytes});
        }
    }
    return Buffer(allocate(room), Return{room});
}

} // namespace corvane::kept_memory
