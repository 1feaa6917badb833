#pragma once

#include "platform/user_folders.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

/// The login item on this desktop: a freedesktop autostart entry, a desktop-entry file in the user's
/// autostart folder that the session starts at login.
class AutostartEntry {
public:
    static constexpr std::string_view fileName = "app.corvane.Corvane.desktop";

    /// "$XDG_CONFIG_HOME/autostart/app.corvane.Corvane.desktop"; "$HOME/.config" stands in for an unset,
    /// empty or relative XDG_CONFIG_HOME.
    static std::filesystem::path defaultPath(const Environment& environment);

    /// The program the entry starts: the one inside the installed application folder when that folder
    /// exists, else the running program.
    static std::filesystem::path applicationProgram();

    AutostartEntry(std::filesystem::path path, std::filesystem::path program);

    const std::filesystem::path& path() const { return path_; }

    /// True when the entry is a regular file that reads as a desktop entry whose Exec names an existing
    /// executable, and that is neither Hidden=true nor X-GNOME-Autostart-enabled=false.
    bool isEnabled() const;

    /// Writes the entry whole (mode 0644), making the autostart folder when it is missing. Throws
    /// PlatformError.
    void registerEntry() const;

    /// Removes the entry; an entry that is already gone counts as removed. Throws PlatformError.
    void unregisterEntry() const;

    /// The text of the entry for this program.
    std::string contents() const;

private:
    std::filesystem::path path_;
    std::filesystem::path program_;
};

/// The argument of a desktop entry's Exec line, quoted so that any path survives the line's escaping
/// rules (spaces, quotes, '$', '\', '%'). Throws PlatformError for a path holding a control
/// character, which no desktop-entry line can carry.
std::string quotedExecArgument(const std::string& argument);

/// The program named by an Exec value (the first argument, quotes and escapes undone); empty when
/// the value names none.
std::string execProgram(std::string_view exec);

} // namespace corvane
