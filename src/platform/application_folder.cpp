/*
 * Finds the application folder and builds fixed paths inside it. The running program's path is
 * read from /proc/self/exe. The other functions only append fixed Contents subpaths and never
 * check that anything exists.
 */
#include "platform/application_folder.hpp"

#include <system_error>

namespace corvane {

std::filesystem::path runningApplicationFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : applicationFolderAround(program);
}

std::filesystem::path applicationFolderAround(const std::filesystem::path& program) {
    // Three parent steps up from the normalised path, e.g.
    // /opt/App/Contents/MacOS/../MacOS/Corvane becomes /opt/App.
    return program.lexically_normal().parent_path().parent_path().parent_path();
}

std::filesystem::path applicationProgramPath(const std::filesystem::path& applicationFolder) {
    return applicationFolder / "Contents" / "MacOS" / "Corvane";
}

std::filesystem::path helperProgramPath(const std::filesystem::path& applicationFolder,
                                        std::string_view name) {
    return applicationFolder / "Contents" / "Helpers" / name;
}

std::filesystem::path resourcesFolder(const std::filesystem::path& applicationFolder) {
    return applicationFolder / "Contents" / "Resources";
}

} // namespace corvane
