#pragma once

// The file access that the rest of the system goes through: whether anything stands at a path, reading a
// file whole or its start, and writing a file whole under a temporary name that is then renamed into
// place. Every failure that throws is the failed call's PlatformError (systemCallError), whose description
// says what failed on which file.

#include "platform/open_file.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace corvane {

/// True unless nothing at all exists at `path` (a dangling link counts as something; a path through a
/// file holds nothing).
bool somethingExistsAt(const std::filesystem::path& path);

/// The whole file. Throws, also for anything that is not a regular file (a FIFO, a folder, a device),
/// which it refuses without waiting on it (EINVAL), and for a file larger than `maximumSize` bytes
/// (EFBIG), which it refuses from its size, without reading it.
std::string readWholeFile(const std::filesystem::path& path,
                          std::uint64_t maximumSize = std::numeric_limits<std::uint64_t>::max());

/// The first bytes of what `path` names, as many as fit into `into` or as there are; no value when it
/// cannot be opened. Never waits for a writer (a FIFO gives what is there, nothing at all when nobody
/// writes) and never throws.
std::optional<std::size_t> readFileStart(const std::filesystem::path& path, std::span<char> into);

/// As above, at most `maximumBytes` of them as a text.
std::optional<std::string> readFileStart(const std::filesystem::path& path, std::size_t maximumBytes);

/// Replaces the file whole: writes a temporary file in the same folder, flushes its data to disk and
/// renames it over `path`, so a reader sees the old file or the new one, never a part, and after a crash
/// or power loss the path holds one of the two whole. The folder is not flushed: the rename reaches the
/// disk with the file system's next commit, so a power loss right after the call may bring back the old
/// file. The file gets `mode`. Throws, and leaves no temporary file behind.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

/// As above, with the file given as pieces that are written one after the other.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                         mode_t mode = 0600);

/// As writeFileAtomically, and keeps the new file open. While it is open, replacing or deleting the file
/// does not free its blocks on the disk; the last close does, so that the caller can close it where
/// nobody waits for it (see DeferredCloser).
OpenFile writeFileAtomicallyKeepingOpen(const std::filesystem::path& path,
                                        std::span<const std::string_view> pieces, mode_t mode = 0600);

/// Removes the temporary files that writeFileAtomically leaves beside `path` when the process dies in the
/// middle of a write (".<name>.XXXXXX"), and nothing else; returns how many. Meant for when no write of
/// `path` runs: a write that runs meanwhile fails at its rename. Throws.
std::size_t removeInterruptedWrites(const std::filesystem::path& path);

} // namespace corvane
