#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Room for the large buffers of a capture: the picture and its compressed rows. A capture program kept
// running makes picture after picture of much the same size; the room of the last ones is kept for the
// next, whose pages are then in place already instead of being cleared afresh by the system, which takes
// about as long as drawing them. Safe to use from any thread.
namespace corvane::kept_memory {

/// At most this many buffers are kept, the latest given back.
inline constexpr std::size_t keptBuffers = 2;
/// A buffer larger than this is given back to the system at once.
inline constexpr std::size_t largestKept = std::size_t{64} << 20;

/// Gives a buffer back when its owner goes.
struct Return {
    std::size_t bytes = 0;
    void operator()(std::uint8_t* buffer) const;
};
using Buffer = std::unique_ptr<std::uint8_t[], Return>;

/// Room for `bytes` bytes, not zeroed: a kept buffer that is large enough, else a new one. A buffer of a
/// megabyte or more gets huge pages where the system gives them.
Buffer take(std::size_t bytes);

} // namespace corvane::kept_memory
