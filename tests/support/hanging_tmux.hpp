#pragma once

#include "support/wrapped_tmux.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane::testing {

/// True once process `pid` has ended: gone, or a zombie that nobody has reaped yet.
inline bool processEnded(pid_t pid) {
    const int descriptor = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return true;
    char buffer[1024];
    const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
    ::close(descriptor);
    const std::string text(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

/// Puts first on PATH a `tmux` that, run with `subcommand` among its arguments (and, when `parent` is
/// given, run by that program), starts a child that sleeps, notes its own process id and the child's, and
/// waits for ever; any other run is the real tmux's. Run inside a PrivateEnvironment, which puts PATH
/// back. Ending the object kills, by process group, whatever of the hung runs is still there, so that a
/// failing test leaves nothing behind.
class HangingTmux {
public:
    HangingTmux(const std::filesystem::path& folder, const std::string& subcommand,
                const std::optional<std::filesystem::path>& parent = std::nullopt)
        : started_(folder / "hung-processes") {
        const std::string hang = "sleep 600 & echo $$ $! >> '" + started_.string() + "'; wait";
        const std::string runByParent = parent ? "[ \"$(readlink /proc/$PPID/exe)\" = '" +
                                                     std::filesystem::canonical(*parent).string() + "' ] && "
                                               : std::string();
        wrapTmux(folder,
                 "for argument; do [ \"$argument\" = '" + subcommand + "' ] && " + runByParent + "{ " + hang +
                     "; }; done",
                 "");
    }
    ~HangingTmux() {
        for (const pid_t pid : hungProcesses())
            if (!processEnded(pid)) {
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
            }
    }
    HangingTmux(const HangingTmux&) = delete;
    HangingTmux& operator=(const HangingTmux&) = delete;

    /// Waits until a run has hung (without a limit of its own: the test's timeout bounds it).
    void waitUntilHung() const {
        while (hungProcesses().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    /// The processes of the runs that have hung: each tmux and its child.
    std::vector<pid_t> hungProcesses() const {
        std::ifstream file(started_);
        std::vector<pid_t> pids;
        for (pid_t pid = 0; file >> pid;)
            pids.push_back(pid);
        if (pids.size() % 2 != 0)
            pids.pop_back(); // a line still being written
        return pids;
    }

    /// Whether every process of the hung runs ends within `bound`.
    bool allEnd(std::chrono::milliseconds bound) const {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;) {
            bool ended = true;
            for (const pid_t pid : hungProcesses())
                ended = ended && processEnded(pid);
            if (ended || std::chrono::steady_clock::now() >= end)
                return ended;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    std::filesystem::path started_;
};

} // namespace corvane::testing
