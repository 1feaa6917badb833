#pragma once

#include <filesystem>

namespace corvane {

/// A fresh private folder under $TMPDIR (or /tmp), removed with everything in it when the value goes.
class TemporaryFolder {
public:
    TemporaryFolder();
    /// A fresh private folder directly in `parent`, for callers that need a short path.
    explicit TemporaryFolder(const std::filesystem::path& parent);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace corvane
