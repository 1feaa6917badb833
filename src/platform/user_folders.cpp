#include "platform/user_folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>

extern char** environ;

namespace corvane {

namespace {

std::string lookup(const Environment& environment, const std::string& name) {
    auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

std::optional<std::filesystem::path> privateFolderIn(const std::filesystem::path& parent, uid_t userId) {
    auto folder = parent / ("corvane-" + std::to_string(userId));
    if (!ensurePrivateDirectory(folder, userId)) {
        return std::nullopt;
    }
    return folder;
}

} // namespace

Environment currentEnvironment() {
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos) {
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    return environment;
}

bool isPrivateDirectory(const std::filesystem::path& path, uid_t userId) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == userId;
}

bool ensurePrivateDirectory(const std::filesystem::path& path, uid_t userId) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return isPrivateDirectory(path, userId);
}

std::optional<std::filesystem::path> perUserRuntimeFolder(const Environment& environment,
                                                          const FolderRules& rules) {
    auto runtime = lookup(environment, "XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        return std::filesystem::path(runtime);
    }
    // What the system itself provides, so that a process started with a stripped environment finds
    // the same folder as one that was given XDG_RUNTIME_DIR.
    auto systemFolder = rules.runUserBase / std::to_string(rules.userId);
    if (isPrivateDirectory(systemFolder, rules.userId)) {
        return systemFolder;
    }
    return privateFolderIn(rules.temporaryRoot, rules.userId);
}

std::optional<std::filesystem::path> privateTemporaryFolder(const Environment& environment,
                                                            const FolderRules& rules) {
    auto temporary = lookup(environment, "TMPDIR");
    return privateFolderIn(temporary.empty() ? rules.temporaryRoot : std::filesystem::path(temporary),
                           rules.userId);
}

std::filesystem::path applicationSupportFolder(const Environment& environment) {
    auto data = lookup(environment, "XDG_DATA_HOME");
    if (!data.empty()) {
        return std::filesystem::path(data) / "Corvane";
    }
    auto home = lookup(environment, "HOME");
    if (home.empty()) {
        if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir) {
            home = user->pw_dir;
        }
    }
    return std::filesystem::path(home) / ".local" / "share" / "Corvane";
}

} // namespace corvane
