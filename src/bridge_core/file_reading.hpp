#pragma once

// Reading what stands at a path: whether anything does, and a regular file's whole text.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

namespace corvane {

/// True unless nothing at all exists at `path` (a dangling link counts as something; a path through a
/// file holds nothing).
bool somethingExistsAt(const std::filesystem::path& path);

/// The whole file. Throws PlatformError, also for anything that is not a regular file (a FIFO, a folder,
/// a device), which it refuses without waiting on it, and for a file larger than `maximumSize` bytes
/// (EFBIG), which it refuses from its size, without reading it.
std::string readWholeFile(const std::filesystem::path& path,
                          std::uint64_t maximumSize = std::numeric_limits<std::uint64_t>::max());

} // namespace corvane
