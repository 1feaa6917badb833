/*
 * Prepares a store folder: creates it with its parents, then sets its mode; only a failure of the
 * chmod is rethrown as a storage error, with the caught platform failure as its cause.
 */
#include "bridge_core/store_folder.hpp"

#include "bridge_core/store_errors.hpp"
#include "bridge_models/caught_failure.hpp"
#include "bridge_models/structured_error.hpp"
#include "platform/files.hpp"
#include "platform/platform_error.hpp"

namespace corvane {

void ensureDirectory(const std::filesystem::path& directory) {
    createFolders(directory);
    try {
        setMode(directory, 0700);
    } catch (const PlatformError&) {
        throwWithCause(storageError("Application Support permissions could not be applied."),
                       describeCaughtFailure());
    }
}

} // namespace corvane
