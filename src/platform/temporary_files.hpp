#pragma once

// Files written whole under a temporary name and then renamed into place: the temporary name a writer
// makes, and the removal of those that a writer killed in the middle of its write left behind.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace corvane {

/// The mkstemp template of a temporary file in `folder`: `prefix` followed by "XXXXXX", which mkstemp
/// replaces with six letters and digits.
std::string temporaryFileTemplate(const std::filesystem::path& folder, std::string_view prefix);

/// True when `name` is a name that mkstemp makes from `prefix`'s template: `prefix` followed by exactly
/// six ASCII letters and digits.
bool isTemporaryFileName(std::string_view name, std::string_view prefix);

/// Removes the regular files in `folder` whose names isTemporaryFileName takes for `prefix`; anything
/// else there (other names, folders, links) stays. Only for a writer that is known not to be running: a
/// file removed while it is written makes its writer's rename fail. A missing folder holds nothing.
/// Returns how many files were removed; throws PlatformError (systemCallError) when the folder cannot be
/// read or a file cannot be removed (after trying the others).
std::size_t removeTemporaryFiles(const std::filesystem::path& folder, std::string_view prefix);

/// As above, for the names that `isTemporary` takes for those of temporary files.
std::size_t removeTemporaryFiles(const std::filesystem::path& folder,
                                 const std::function<bool(std::string_view name)>& isTemporary);

/// A file written under a temporary name beside its target and then renamed over it, so that whoever
/// opens the target finds the old file or the new one whole, never a part. The file is removed when the
/// object goes unless it was renamed into place. Every failure throws PlatformError (systemCallError),
/// whose description says what failed on which file.
class TemporaryFile {
public:
    /// Creates the file, mode 0600 and close-on-exec, in the folder of `target` ("." when it names none),
    /// its name `prefix` followed by six letters and digits (temporaryFileTemplate).
    TemporaryFile(std::filesystem::path target, std::string_view prefix);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void setMode(mode_t mode);
    /// Writes the pieces one after the other.
    void write(std::span<const std::string_view> pieces);
    /// Flushes the data written, and the file's size, to the disk.
    void syncData();
    /// Another descriptor of the file, close-on-exec, for the caller to close.
    int duplicateDescriptor() const;
    /// Closes the file, failing when the close reports a failure, and renames it over the target.
    void renameIntoPlace();

private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    int descriptor_ = -1;
    bool renamed_ = false;
};

} // namespace corvane
