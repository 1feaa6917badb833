#pragma once

// Reading what stands at a path: whether anything does, and a regular file's whole text.

#include <filesystem>
#include <string>

namespace corvane {

/// True unless nothing at all exists at `path` (a dangling link counts as something; a path through a
/// file holds nothing).
bool somethingExistsAt(const std::filesystem::path& path);

/// The whole file. Throws PlatformError, also for anything that is not a regular file (a FIFO, a folder,
/// a device), which it refuses without waiting on it.
std::string readWholeFile(const std::filesystem::path& path);

} // namespace corvane
