#include "local_control/unix_socket_endpoint.hpp"

#include "local_control/unix_socket_error.hpp"
#include "platform/platform_error.hpp"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>

namespace corvane {

std::filesystem::path UnixSocketEndpoint::defaultPath(const Environment& environment,
                                                      const FolderRules& rules) {
    auto folder = perUserRuntimeFolder(environment, rules);
    if (!folder) {
        return {};
    }
    return *folder / applicationIdentifier / socketFileName;
}

void UnixSocketEndpoint::prepareDirectory(const std::filesystem::path& socketPath) {
    if (socketPath.empty()) {
        throw UnixSocketError::unsafeEndpoint();
    }
    auto folder = socketPath.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw systemCallError(error.value(), "create " + folder.string());
    }
    // The folder's privacy is what keeps other users away from the socket: it must be our own
    // directory, not a link to someone else's.
    if (!isPrivateDirectory(folder, ::geteuid())) {
        throw UnixSocketError::unsafeEndpoint();
    }
    if (::chmod(folder.c_str(), 0700) != 0) {
        throw systemCallError(errno, "chmod " + folder.string());
    }
}

void UnixSocketEndpoint::removeStaleSocket(const std::filesystem::path& socketPath, uid_t expectedUID) {
    struct stat info {};
    if (::lstat(socketPath.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return;
        }
        throw systemCallError(errno, "lstat " + socketPath.string());
    }
    if (info.st_uid != expectedUID || !S_ISSOCK(info.st_mode)) {
        throw UnixSocketError::unsafeEndpoint();
    }
    if (::unlink(socketPath.c_str()) != 0) {
        throw systemCallError(errno, "unlink " + socketPath.string());
    }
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
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.native().size() + 1);
    return address;
}

} // namespace corvane
