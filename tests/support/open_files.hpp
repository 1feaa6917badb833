#pragma once

#include "platform/log.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace corvane::testing {

/// What the descriptors of process `pid` from 3 on refer to, as /proc shows them: a path, or a
/// "socket:[inode]", "pipe:[inode]" or "anon_inode:..." of that one object.
inline std::set<std::string> openFilesOf(pid_t pid) {
    std::set<std::string> files;
    std::error_code error;
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (std::stoi(entry.path().filename().string()) < 3)
            continue;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error)
            files.insert(target.string());
    }
    return files;
}

/// The files of ours, the test's process, that process `pid` holds too.
inline std::set<std::string> filesSharedWith(pid_t pid) {
    const std::set<std::string> ours = openFilesOf(::getpid());
    std::set<std::string> shared;
    for (const std::string& file : openFilesOf(pid))
        if (ours.count(file) != 0)
            shared.insert(file);
    return shared;
}

/// The connections accepted on the socket listening at `path` and not closed yet, as the system lists
/// them: an accepted socket carries its listening socket's path and is connected ("03"), where the
/// listening socket is not and a connecting one is not yet.
inline std::size_t acceptedConnectionsAt(const std::filesystem::path& path) {
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line); // the heading
    std::size_t count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, socketPath;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> socketPath;
        count += state == "03" && socketPath == path.string() ? 1 : 0;
    }
    return count;
}

/// The log of every category going to `file` as well, as the application's goes to its file, while the
/// object lives; to standard error alone again afterwards.
class LogFileOpen {
public:
    explicit LogFileOpen(std::filesystem::path file) : file_(std::move(file)) {
        opened_ = logging::configure({file_});
    }
    ~LogFileOpen() { logging::configure({}); }
    LogFileOpen(const LogFileOpen&) = delete;
    LogFileOpen& operator=(const LogFileOpen&) = delete;

    /// Whether the file is open, and held by this process.
    bool held() const { return opened_ && openFilesOf(::getpid()).count(file_.string()) == 1; }

private:
    std::filesystem::path file_;
    bool opened_ = false;
};

} // namespace corvane::testing
