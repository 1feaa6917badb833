#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace corvane::testing {

/// The tmux that PATH finds now; empty when none.
inline std::filesystem::path realTmux() {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "tmux";
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

/// Puts first on PATH, in `folder`, a `tmux` that runs the shell lines `before`, then the real tmux with
/// its arguments, then the shell lines `after` (its status in $status), and ends with the real tmux's
/// status. Run inside a PrivateEnvironment, which puts PATH back.
inline void wrapTmux(const std::filesystem::path& folder, const std::string& before,
                     const std::string& after) {
    const std::filesystem::path tmux = realTmux();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "tmux") << "#!/bin/sh\n"
                                   << before << "\n'" << tmux.string() << "' \"$@\"\nstatus=$?\n"
                                   << after << "\nexit $status\n";
    std::filesystem::permissions(folder / "tmux", std::filesystem::perms::owner_all);
    ::setenv("PATH", (folder.string() + ":" + std::getenv("PATH")).c_str(), 1);
}

} // namespace corvane::testing
