/*
 * Finds the user's folders from an environment map that currentEnvironment copies from the
 * process, falling back to system places when a variable is unset or empty. Runtime and temporary
 * folders that it creates go through ensurePrivateDirectory. That function makes the folder owned
 * by the user with mode 0700, or reports why it cannot, through `problem` and errno.
 */
#include "platform/user_folders.hpp"

#include "platform/system_error_text.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>

extern char** environ;

namespace corvane {

namespace {

// A missing variable and one set to the empty string both give the empty string, so callers treat
// them alike.
std::string lookup(const Environment& environment, const std::string& name) {
    auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

std::optional<std::filesystem::path> privateFolderIn(const std::filesystem::path& parent, uid_t userId,
                                                     std::string* problem = nullptr) {
    // For user 1000 under /tmp this is /tmp/corvane-1000; the uid in the name keeps each user's
    // folder apart in a shared parent.
    auto folder = parent / ("corvane-" + std::to_string(userId));
    if (!ensurePrivateDirectory(folder, userId, problem)) {
        return std::nullopt;
    }
    return folder;
}

/// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int value) : value_(value) {}
    ~Descriptor() {
        if (value_ >= 0) {
            ::close(value_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return value_; }

private:
    int value_;
};

/// Says what is wrong with the folder; leaves `errno` as the failure set it (EACCES when none did).
void setProblem(std::string* problem, const std::filesystem::path& path, const std::string& reason,
                int errorNumber = EACCES) {
    if (problem != nullptr) {
        *problem = path.string() + " " + reason;
    }
    errno = errorNumber;
}

} // namespace

Environment currentEnvironment() {
    Environment environment;
    // Entries without "=" are skipped; when a name appears twice, emplace keeps the first.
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
    // lstat, so a link to a folder is not taken for the folder; only the type and owner are
    // checked here, not the mode.
    if (::lstat(path.c_str(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == userId;
}

bool ensurePrivateDirectory(const std::filesystem::path& path, uid_t userId, std::string* problem) {
    // The umask can only narrow mkdir's mode. An existing entry is accepted here and judged by the
    // checks that follow.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        setProblem(problem, path, "cannot be created: " + systemErrorText(error), error);
        return false;
    }
    // Checked and changed through one descriptor that does not follow a link, so that what is checked
    // is what is changed, even if the name is swapped meanwhile.
    const Descriptor folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        const int error = errno;
        setProblem(problem, path, "is not a folder of its own (a link or a file?): " + systemErrorText(error),
                   error);
        return false;
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) {
        const int error = errno;
        setProblem(problem, path, "cannot be examined: " + systemErrorText(error), error);
        return false;
    }
    if (info.st_uid != userId) {
        setProblem(problem, path, "belongs to user " + std::to_string(info.st_uid) + ", not to us");
        return false;
    }
    // Compares all twelve permission bits, so a setuid, setgid or sticky bit on an otherwise
    // private folder also leads to the chmod.
    if ((info.st_mode & 07777) != 0700) {
        // fchmod fails on a descriptor opened with O_PATH, so the folder is changed through its
        // /proc entry, which names exactly the folder that was opened.
        const std::string byDescriptor = "/proc/self/fd/" + std::to_string(folder.get());
        if (::chmod(byDescriptor.c_str(), 0700) != 0) {
            const int error = errno;
            char mode[8];
            // A folder of mode 0755 is reported as "has mode 0755 and cannot be made private".
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            setProblem(problem, path,
                       std::string("has mode ") + mode +
                           " and cannot be made private: " + systemErrorText(error),
                       error);
            return false;
        }
    }
    return true;
}

std::optional<std::filesystem::path> perUserRuntimeFolder(const Environment& environment,
                                                          const FolderRules& rules) {
    auto runtime = lookup(environment, "XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        // XDG_RUNTIME_DIR is taken as given, without the ownership checks the other candidates go
        // through.
        return std::filesystem::path(runtime);
    }
    // What the system itself provides, so that a process started with a stripped environment finds
    // the same folder as one that was given XDG_RUNTIME_DIR.
    auto systemFolder = rules.runUserBase / std::to_string(rules.userId);
    if (isPrivateDirectory(systemFolder, rules.userId)) {
        return systemFolder;
    }
    // The last fallback creates temporaryRoot/corvane-<uid> when needed. No problem text is asked
    // for here; only errno tells why it failed.
    return privateFolderIn(rules.temporaryRoot, rules.userId);
}

std::optional<std::filesystem::path> privateTemporaryFolder(const Environment& environment,
                                                            const FolderRules& rules, std::string* problem) {
    auto temporary = lookup(environment, "TMPDIR");
    // TMPDIR, when set and not empty, replaces temporaryRoot as the parent of the private folder.
    return privateFolderIn(temporary.empty() ? rules.temporaryRoot : std::filesystem::path(temporary),
                           rules.userId, problem);
}

std::filesystem::path homeFolder(const Environment& environment) {
    auto home = lookup(environment, "HOME");
    if (home.empty()) {
        passwd entry{};
        passwd* user = nullptr;
        char buffer[4096];
        // A buffer too small for the entry, or no entry for the user, leaves home empty.
        if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &user) == 0 && user && user->pw_dir) {
            home = user->pw_dir;
        }
    }
    // With neither HOME nor a password entry, this is an empty path.
    return home;
}

std::filesystem::path applicationSupportFolder(const Environment& environment) {
    auto data = lookup(environment, "XDG_DATA_HOME");
    if (!data.empty()) {
        return std::filesystem::path(data) / "Corvane";
    }
    // An empty home makes this the relative path .local/share/Corvane.
    return homeFolder(environment) / ".local" / "share" / "Corvane";
}

} // namespace corvane
