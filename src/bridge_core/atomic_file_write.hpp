#pragma once

// Writing a document whole under a temporary name and renaming it into place, and removing the
// temporary files that an interrupted write leaves.

#include "bridge_core/open_file.hpp"

#include <filesystem>
#include <span>
#include <string_view>
#include <sys/types.h>

namespace corvane {

/// Replaces the file whole: writes a temporary file in the same folder, flushes its data to disk and
/// renames it over `path`, so a reader sees the old document or the new one, never a part, and after a
/// crash or power loss the path holds one of the two whole. The folder is not flushed: the rename
/// reaches the disk with the file system's next commit, so a power loss right after the call may bring
/// back the old document. The file gets `mode`. Throws PlatformError and leaves no temporary file behind.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

/// As above, with the document given as pieces that are written one after the other.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                         mode_t mode = 0600);

/// Removes the temporary files that writeFileAtomically leaves beside `path` when the process dies in
/// the middle of a write (".<name>.XXXXXX"), and nothing else. Meant for when no write of `path` runs
/// (under the lock that the document's writes take): a write that runs meanwhile fails at its rename.
/// Throws PlatformError.
void removeStaleTemporaryFiles(const std::filesystem::path& path);

/// As writeFileAtomically, and keeps the new document open. While it is open, replacing or deleting the
/// document does not free its blocks on the disk; the last close does, so that the caller can close it
/// where nobody waits for it (see DeferredCloser).
OpenFile writeFileAtomicallyKeepingOpen(const std::filesystem::path& path,
                                        std::span<const std::string_view> pieces, mode_t mode = 0600);

} // namespace corvane
