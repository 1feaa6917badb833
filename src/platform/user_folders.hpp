#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace corvane {

using Environment = std::map<std::string, std::string>;

/// The environment of this process, as a map.
Environment currentEnvironment();

/// Where the per-user folders are looked for; tests point these at folders of their own.
struct FolderRules {
    std::filesystem::path runUserBase = "/run/user";
    std::filesystem::path temporaryRoot = "/tmp";
    uid_t userId = ::geteuid();
};

/// The per-user runtime folder: $XDG_RUNTIME_DIR when set; else /run/user/<uid> when it is a real
/// directory owned by the user; else <temporaryRoot>/corvane-<uid>, created with mode 0700. Gives no
/// value when the last fallback cannot be created or is not a private directory of the user (a link,
/// not a directory, or owned by someone else): callers then fail with their "unsafe" error.
std::optional<std::filesystem::path> perUserRuntimeFolder(const Environment& environment,
                                                          const FolderRules& rules = {});

/// The process's private temporary folder: "corvane-<uid>" inside $TMPDIR (or the temporary root),
/// made private as ensurePrivateDirectory does; no value (and the reason in `problem`, when given)
/// when it cannot be.
std::optional<std::filesystem::path> privateTemporaryFolder(const Environment& environment,
                                                            const FolderRules& rules = {},
                                                            std::string* problem = nullptr);

/// The user's home folder: $HOME, else the one the user database names.
std::filesystem::path homeFolder(const Environment& environment);

/// The Application Support folder: $XDG_DATA_HOME/Corvane, else $HOME/.local/share/Corvane.
std::filesystem::path applicationSupportFolder(const Environment& environment);

/// True when the path is a directory itself (not a link to one) owned by the user.
bool isPrivateDirectory(const std::filesystem::path& path, uid_t userId);

/// Creates the folder with mode 0700 when it is missing (its parent must exist) and makes sure that it
/// is private: a real directory (not a link) owned by the user, with mode 0700, which it is given when
/// it has another. False otherwise, with the reason in `problem` when given.
bool ensurePrivateDirectory(const std::filesystem::path& path, uid_t userId, std::string* problem = nullptr);

} // namespace corvane
