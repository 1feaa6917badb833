#include "bridge_core/store_folder.hpp"

#include "bridge_core/store_errors.hpp"
#include "bridge_models/structured_error.hpp"
#include "platform/platform_error.hpp"

#include <sys/stat.h>
#include <system_error>

namespace corvane {

void ensureDirectory(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        throw systemCallError(error.value(), "create " + directory.string());
    }
    if (::chmod(directory.c_str(), 0700) != 0) {
        throw storageError("Application Support permissions could not be applied.");
    }
}

} // namespace corvane
