/*
 * Decides where the control socket lives and readies that path for a listener. An empty path from
 * defaultPath stands for no private runtime folder. prepareDirectory and then removeStaleSocket
 * clear the way for a bind. socketAddress turns a path that fits into the address to bind or
 * connect to.
 */
#include "local_control/unix_socket_endpoint.hpp"

#include "local_control/unix_socket_error.hpp"
#include "platform/files.hpp"
#include "platform/platform_error.hpp"

#include <cstring>
#include <optional>
#include <sys/socket.h>

namespace corvane {

std::filesystem::path UnixSocketEndpoint::defaultPath(const Environment& environment,
                                                      const FolderRules& rules) {
    auto folder = perUserRuntimeFolder(environment, rules);
    if (!folder) {
        // prepareDirectory and socketAddress both refuse this empty path with unsafeEndpoint, so
        // nothing is ever bound at it.
        return {};
    }
    return *folder / applicationIdentifier / socketFileName;
}

void UnixSocketEndpoint::prepareDirectory(const std::filesystem::path& socketPath) {
    if (socketPath.empty()) {
        throw UnixSocketError::unsafeEndpoint();
    }
    auto folder = socketPath.parent_path();
    createFolders(folder);
    // The folder's privacy is what keeps other users away from the socket: it must be our own
    // directory, not a link to someone else's.
    if (!isPrivateDirectory(folder, ::geteuid())) {
        throw UnixSocketError::unsafeEndpoint();
    }
    // The mode is set only after the check, so it is never changed on something that failed it.
    setMode(folder, 0700);
}

void UnixSocketEndpoint::removeStaleSocket(const std::filesystem::path& socketPath, uid_t expectedUID) {
    // This is the path's own status, so a link there is judged as a link, not as what it points
    // to, and is refused.
    const std::optional<FileStatus> status = linkStatus(socketPath);
    if (!status) {
        return;
    }
    if (status->owner != expectedUID || status->type != FileType::socket) {
        throw UnixSocketError::unsafeEndpoint();
    }
    removeFile(socketPath);
}

bool UnixSocketEndpoint::fitsSocketAddress(const std::filesystem::path& socketPath) {
    return !socketPath.empty() && socketPath.native().size() <= maximumPathLength;
}

sockaddr_un UnixSocketEndpoint::socketAddress(const std::filesystem::path& socketPath) {
    if (!fitsSocketAddress(socketPath)) {
        throw UnixSocketError::unsafeEndpoint();
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The size plus one also copies the terminating NUL: a 4-byte path takes 5 bytes, and the rest
    // of the zeroed address stays zero.
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.native().size() + 1);
    return address;
}

} // namespace corvane
