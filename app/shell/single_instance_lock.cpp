/*
 * Prepares the per-user private folder and takes a non-blocking exclusive lock on a file in it;
 * acquire reports a failed open, a wrong file type or owner, a status error or a failed lock as
 * the unavailable outcome.
 */
#include "shell/single_instance_lock.hpp"

#include "local_control/unix_socket_endpoint.hpp"
#include "platform/files.hpp"
#include "platform/platform_error.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace corvane {

std::filesystem::path SingleInstanceLock::privateFolder(const Environment& environment) {
    const std::filesystem::path socketPath = UnixSocketEndpoint::defaultPath(environment);
    // The directory is prepared before its path is returned, so a lock file is never made in a
    // folder that was not checked.
    UnixSocketEndpoint::prepareDirectory(socketPath);
    return socketPath.parent_path();
}

std::pair<SingleInstanceLock::Outcome, std::optional<SingleInstanceLock>>
SingleInstanceLock::acquire(const std::filesystem::path& lockFile) {
    // Close-on-exec, so that tmux and the capture program never inherit (and keep) the lock.
    OpenFile file = OpenFile::open(lockFile, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    // Because of O_NOFOLLOW, a symbolic link at the lock path makes the open fail, and that also
    // ends as unavailable.
    if (!file.isOpen()) {
        return {Outcome::unavailable, std::nullopt};
    }
    try {
        const FileStatus status = fileStatus(file);
        // A file of another type or owner is refused even when it already exists, so the lock is
        // only ever held on a regular file of this effective user.
        if (status.type != FileType::regular || status.owner != ::geteuid()) {
            return {Outcome::unavailable, std::nullopt};
        }
    } catch (const PlatformError&) {
        return {Outcome::unavailable, std::nullopt};
    }
    switch (lockExclusively(file)) {
    case FileLock::acquired:
        return {Outcome::acquired, SingleInstanceLock(std::move(file))};
    case FileLock::heldElsewhere:
        return {Outcome::heldByAnotherCopy, std::nullopt};
    // A failed lock falls through to the unavailable return below the switch.
    case FileLock::failed:
        break;
    }
    return {Outcome::unavailable, std::nullopt};
}

} // namespace corvane
