#pragma once

#include "bridge_core/store_files.hpp"
#include "support/temporary_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace corvane::testing {

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

/// The permission bits of what is at `path`.
inline mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

/// The names in `folder`, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void expectStorageError(const StructuredError& error, const std::string& message) {
    EXPECT_EQ(error, storageError(message));
    EXPECT_EQ(error.code, ErrorCode::historyStorageFailed);
    EXPECT_EQ(error.operation, "history_storage");
    EXPECT_FALSE(error.session);
    EXPECT_TRUE(error.retryable);
    EXPECT_EQ(error.recoverySuggestion, "Check local disk permissions and available space, then retry.");
}

} // namespace corvane::testing
