#include "terminal_automation/capture_folder.hpp"

#include "bridge_models/caught_failure.hpp"
#include "capture_protocol/capture_exchange.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/platform_error.hpp"
#include "platform/temporary_files.hpp"

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace corvane {

namespace {

/// The folder of the captures inside the temporary folder.
constexpr const char* captureFolderName = "Corvane";

/// A name that a capture program gives the file it writes before the capture: unfinishedCapturePrefix
/// and six letters and digits, or the prefix for the capture's own name (unfinishedCapturePrefixFor)
/// and six letters and digits.
bool isUnfinishedCaptureName(std::string_view name) {
    const std::string_view prefix = capture_exchange::unfinishedCapturePrefix;
    if (!name.starts_with(prefix))
        return false;
    const std::size_t dot = name.rfind('.');
    return isTemporaryFileName(name, prefix) || (dot != std::string_view::npos && dot > prefix.size() &&
                                                 isTemporaryFileName(name, name.substr(0, dot + 1)));
}

} // namespace

std::filesystem::path captureFolder(const std::filesystem::path& temporaryFolder) {
    std::filesystem::path base = temporaryFolder;
    std::string problem;
    if (base.empty()) {
        const auto privateFolder = privateTemporaryFolder(currentEnvironment(), {}, &problem);
        if (!privateFolder) {
            throwWithCause(systemCallError(EACCES, "use the private temporary folder"),
                           "no capture folder: " + problem);
        }
        base = *privateFolder;
    } else {
        createFolders(base);
    }
    // The capture's path is handed to clients that do not share this process's working folder.
    std::error_code error;
    base = std::filesystem::absolute(base, error);
    if (error) {
        throw systemCallError(error.value(), "find the absolute path of " + base.string());
    }
    const std::filesystem::path folder = base / captureFolderName;
    errno = 0;
    if (!ensurePrivateDirectory(folder, ::geteuid(), &problem)) {
        const int reason = errno != 0 ? errno : EACCES;
        throwWithCause(systemCallError(reason, "make " + folder.string() + " private"),
                       "no capture folder: " + problem);
    }
    return folder;
}

void removeUnfinishedCaptures(const Environment& environment) {
    std::string problem;
    const auto temporary = privateTemporaryFolder(environment, {}, &problem);
    if (!temporary) {
        throwWithCause(systemCallError(errno != 0 ? errno : EACCES, "use the private temporary folder"),
                       problem);
    }
    const std::filesystem::path folder = *temporary / captureFolderName;
    // No folder yet, or one that is not ours (a link, say): it holds no captures of this user's.
    if (!isPrivateDirectory(folder, ::geteuid())) {
        return;
    }
    const std::size_t removed = removeTemporaryFiles(folder, isUnfinishedCaptureName);
    if (removed > 0) {
        logging::automation().info("removed {} unfinished capture file(s) from {}", removed, folder.string());
    }
}

void removeFailedCapture(const std::filesystem::path& file) {
    try {
        removeFile(file);
    } catch (const PlatformError& failure) {
        logging::automation().warn("removing the picture of a failed capture: {}",
                                   failure.description.value_or(""));
    }
    try {
        removeTemporaryFiles(file.parent_path(), capture_exchange::unfinishedCapturePrefixFor(file));
    } catch (const PlatformError& failure) {
        logging::automation().warn("removing the unfinished file of a failed capture: {}",
                                   failure.description.value_or(""));
    }
}

} // namespace corvane
