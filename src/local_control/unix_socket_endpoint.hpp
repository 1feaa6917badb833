#pragma once

#include "platform/user_folders.hpp"

#include <filesystem>
#include <string_view>
#include <sys/types.h>
#include <sys/un.h>

namespace corvane {

/// Where the local-control socket lives and how its folder is made safe. Both programs use the same
/// rule, so the relay finds the socket the application listens on.
class UnixSocketEndpoint {
public:
    UnixSocketEndpoint() = delete;

    /// Names the socket's folder in both programs.
    static constexpr std::string_view applicationIdentifier = "app.corvane.Corvane";
    static constexpr std::string_view socketFileName = "control-v1.sock";
    /// The longest socket path in bytes, its terminating NUL not counted.
    static constexpr std::size_t maximumPathLength = 103;

    /// The socket path inside the per-user runtime folder. Gives an empty path when there is no
    /// private runtime folder; binding or connecting to an empty path fails with `unsafeEndpoint`.
    /// Never fails.
    static std::filesystem::path defaultPath(const Environment& environment, const FolderRules& rules = {});

    /// Creates the socket's folder (and missing parents) and sets its mode to 0700. Throws the failed
    /// call's PlatformError ("create <folder>", "chmod <folder>"), or `unsafeEndpoint` when the folder
    /// is not a real directory of this user.
    static void prepareDirectory(const std::filesystem::path& socketPath);

    /// Removes a socket file of `expectedUID` left at the path; nothing there is fine. Anything else
    /// at the path (another user's file, a regular file, a folder, a link) is `unsafeEndpoint` and
    /// stays in place.
    static void removeStaleSocket(const std::filesystem::path& socketPath, uid_t expectedUID);

    /// True when the path fits a socket address (at most 103 bytes) and is not empty.
    static bool fitsSocketAddress(const std::filesystem::path& socketPath);

    /// The zeroed Unix-domain address of the path; throws `unsafeEndpoint` when the path does not
    /// fit.
    static sockaddr_un socketAddress(const std::filesystem::path& socketPath);
};

} // namespace corvane
