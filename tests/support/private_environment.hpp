/*
 * Isolates a test's environment variables: it saves a fixed list of variables, points tmux's
 * folder, the XDG folders and TMPDIR into owner-only subfolders of a fresh TemporaryFolder, and
 * unsets TMUX. On destruction each saved variable is set back, or unset if it was absent. HOME,
 * SHELL, LC_ALL, PS1 and PATH are saved though the constructor leaves them alone, so changes a
 * test makes to them, such as wrapTmux prepending to PATH, are undone too.
 */
#pragma once

#include "support/temporary_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane::testing {

/// A temporary folder of the test's own, with TMUX_TMPDIR, XDG_RUNTIME_DIR, XDG_DATA_HOME,
/// XDG_CONFIG_HOME and TMPDIR pointing into it and TMUX unset, so that tmux and the folder rules
/// never reach anything outside. Removed again at the end.
class PrivateEnvironment {
public:
    PrivateEnvironment() {
        // Saving comes before any setenv, so the recorded values are the ones the test started
        // with; an absent variable is saved as nullopt so it is unset, not set to empty, on
        // restore.
        for (const char* name : variables) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        for (const char* name : {"tmux", "runtime", "data", "config", "tmp"}) {
            std::filesystem::create_directory(root_ / name);
            std::filesystem::permissions(root_ / name, std::filesystem::perms::owner_all);
        }
        ::setenv("TMUX_TMPDIR", (root_ / "tmux").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        ::unsetenv("TMUX");
    }
    ~PrivateEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    PrivateEnvironment(const PrivateEnvironment&) = delete;
    PrivateEnvironment& operator=(const PrivateEnvironment&) = delete;

    const std::filesystem::path& root() const { return root_; }

private:
    static constexpr const char* variables[] = {"TMUX_TMPDIR",   "XDG_RUNTIME_DIR",
                                                "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                                "TMPDIR",        "TMUX",
                                                "HOME",          "SHELL",
                                                "LC_ALL",        "PS1",
                                                "PATH"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    TemporaryFolder folder_;
    // This reference binds to folder_'s path, so it must stay declared after folder_: members
    // initialize in declaration order.
    const std::filesystem::path& root_ = folder_.path();
};

} // namespace corvane::testing
