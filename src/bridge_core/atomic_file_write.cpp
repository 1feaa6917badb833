#include "bridge_core/atomic_file_write.hpp"

#include "bridge_core/store_errors.hpp"
#include "platform/log.hpp"
#include "platform/platform_error.hpp"
#include "platform/temporary_files.hpp"

#include <cstddef>
#include <string>
#include <system_error>

namespace corvane {

namespace {

/// What the names of a document's temporary files begin with: ".history.json." for "history.json".
std::string temporaryFilePrefix(const std::filesystem::path& document) {
    // Appended, not "." + name: GCC 12 at -O3 takes inserting at the front for an overlapping copy.
    std::string prefix = ".";
    prefix += document.filename().string();
    prefix += '.';
    return prefix;
}

OpenFile replaceFile(const std::filesystem::path& path, std::span<const std::string_view> pieces, mode_t mode,
                     bool keepOpen) {
    try {
        TemporaryFile temporary(path, temporaryFilePrefix(path));
        if (mode != 0600) {
            temporary.setMode(mode);
        }
        temporary.write(pieces);
        // The data and the size, which a reader needs, before the rename can make the file the document.
        temporary.syncData();
        OpenFile kept;
        if (keepOpen) {
            kept = OpenFile(temporary.duplicateDescriptor());
        }
        // The folder is not synced: the new name reaches the disk with the file system's next commit, and
        // a power loss before then leaves the old document in place, whole.
        temporary.renameIntoPlace();
        return kept;
    } catch (const std::system_error& error) {
        throw PlatformError("POSIX", error.code().value(), error.what());
    }
}

} // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    writeFileAtomically(path, std::span<const std::string_view>(&bytes, 1), mode);
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                         mode_t mode) {
    replaceFile(path, pieces, mode, false);
}

void removeStaleTemporaryFiles(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    try {
        const std::size_t removed = removeTemporaryFiles(folder, temporaryFilePrefix(path));
        if (removed > 0) {
            logging::core().info("removed {} temporary file(s) of {} that an interrupted save left", removed,
                                 path.string());
        }
    } catch (const std::system_error& error) {
        throw posixError(error.code().value(), "remove the temporary files of " + path.string());
    }
}

OpenFile writeFileAtomicallyKeepingOpen(const std::filesystem::path& path,
                                        std::span<const std::string_view> pieces, mode_t mode) {
    return replaceFile(path, pieces, mode, true);
}

} // namespace corvane
