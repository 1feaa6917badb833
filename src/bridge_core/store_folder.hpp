#pragma once

#include <filesystem>

namespace corvane {

/// Creates `directory` with any missing parents and sets it (only it, on every call) to mode 0700. A
/// failed creation throws the platform's error (PlatformError, domain "POSIX"); a failed chmod throws
/// "HISTORY_STORAGE_FAILED" with "Application Support permissions could not be applied.".
void ensureDirectory(const std::filesystem::path& directory);

} // namespace corvane
