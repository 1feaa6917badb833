// Loads arbitrary bytes as the history document or the settings document (CORVANE_FUZZ_DOCUMENT
// chooses at build time) through the store that reads it, from a file in a private folder.

#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace corvane;

/// A folder of this process's own, removed when the process ends.
struct PrivateFolder {
    PrivateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path = pattern;
    }
    ~PrivateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

std::filesystem::path documentPath() {
    static const PrivateFolder folder;
    return folder.path / "document.json";
}

void write(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    // A new file each time: truncating one makes some file systems flush it to disk on close.
    std::filesystem::remove(path);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = documentPath();
    write(path, data, size);
    try {
#if CORVANE_FUZZ_DOCUMENT_HISTORY
        HistoryStore(path, currentDate).load();
#else
        PrivacySettingsStore(path, currentDate).load();
#endif
    } catch (const std::exception&) {
        // Every failure to read a document is an exception the caller handles.
    }
    return 0;
}
