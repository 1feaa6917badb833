#pragma once

// The file access that the rest of the system goes through: what stands at a path, reading a file whole
// or its start, writing a file whole under a temporary name that is then renamed into place, folders,
// modes, removal, renaming, links and locks. Every failure that throws is the failed call's PlatformError
// (systemCallError), whose description says what failed on which file.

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
#include <vector>

namespace corvane {

/// True unless nothing at all exists at `path` (a dangling link counts as something; a path through a
/// file holds nothing).
bool somethingExistsAt(const std::filesystem::path& path);

/// What a file-system object is.
enum class FileType { regular, folder, symbolicLink, socket, other };

/// What the system tells of a file.
struct FileStatus {
    FileType type = FileType::other;
    std::uint64_t size = 0;
    /// The permission bits (07777).
    mode_t permissions = 0;
    uid_t owner = 0;
    /// The device and the inode, which tell one file from another that later takes its path.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

/// What stands at `path` itself (a link, not what it names); no value when nothing does (a path through a
/// file holds nothing). Throws for any other failure.
std::optional<FileStatus> linkStatus(const std::filesystem::path& path);

/// What `path` names, links followed; no value when nothing does (a dangling link, a path through a file).
/// Throws for any other failure.
std::optional<FileStatus> fileStatus(const std::filesystem::path& path);

/// What the open file is. Throws.
FileStatus fileStatus(const OpenFile& file);

/// True when `path` names (through links) a regular file that this process may run; false otherwise, also
/// when that cannot be told.
bool isExecutableFile(const std::filesystem::path& path);

/// Gives what `path` names the permission bits `mode`. Throws.
void setMode(const std::filesystem::path& path, mode_t mode);

/// Creates the folder and the folders above it that are missing; does nothing when it exists. Throws, also
/// when something other than a folder stands in the way.
void createFolders(const std::filesystem::path& folder);

/// Removes what stands at `path`: a file, a link (not what it names) or an empty folder. False when nothing
/// stood there (a path through a file holds nothing). Throws.
bool removeFile(const std::filesystem::path& path);

/// Removes whatever stands at `path`, a folder with all it holds, a link and not what it names. False when
/// nothing stood there. Throws, after removing what it could.
bool removeAll(const std::filesystem::path& path);

/// Renames `from` to `to` unless something stands at `to`: false then, and nothing changes. Throws.
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

/// The paths of what the folder holds, in no particular order; none when it cannot be read (a folder that
/// is not there holds nothing).
std::vector<std::filesystem::path> folderEntries(const std::filesystem::path& folder);

/// What the symbolic link at `path` names, as the link holds it; no value when `path` is not a link or
/// cannot be read.
std::optional<std::string> linkTarget(const std::filesystem::path& path);

/// The absolute path that `path` names, with every link, "." and ".." resolved; no value when it names
/// nothing or cannot be resolved.
std::optional<std::filesystem::path> resolvedPath(const std::filesystem::path& path);

/// How an attempt to lock a file for this process alone ended.
enum class FileLock { acquired, heldElsewhere, failed };

/// Locks the open file for this process alone without waiting (flock); the lock lasts while the file is
/// open. `failed` leaves errno telling why.
FileLock lockExclusively(const OpenFile& file);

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
