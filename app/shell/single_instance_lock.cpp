#include "shell/single_instance_lock.hpp"

#include "local_control/unix_socket_endpoint.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvane {

std::filesystem::path SingleInstanceLock::privateFolder(const Environment& environment) {
    const std::filesystem::path socketPath = UnixSocketEndpoint::defaultPath(environment);
    UnixSocketEndpoint::prepareDirectory(socketPath);
    return socketPath.parent_path();
}

std::pair<SingleInstanceLock::Outcome, std::optional<SingleInstanceLock>>
SingleInstanceLock::acquire(const std::filesystem::path& lockFile) {
    // Close-on-exec, so that tmux and the capture program never inherit (and keep) the lock.
    OpenFile file = OpenFile::open(lockFile, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (!file.isOpen()) {
        return {Outcome::unavailable, std::nullopt};
    }
    struct stat info {};
    if (::fstat(file.descriptor(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        return {Outcome::unavailable, std::nullopt};
    }
    int result;
    do {
        result = ::flock(file.descriptor(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return {errno == EWOULDBLOCK ? Outcome::heldByAnotherCopy : Outcome::unavailable, std::nullopt};
    }
    return {Outcome::acquired, SingleInstanceLock(std::move(file))};
}

} // namespace corvane
