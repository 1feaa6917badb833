#include "capture/png_file.hpp"

#include "capture/capture_error.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <png.h>
#include <unistd.h>

namespace corvane {

namespace {

/// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty())
            unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return path_; }
    void release() { path_.clear(); }

private:
    std::string path_;
};

std::string errorText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

} // namespace

void writePngFile(const std::string& path, const RgbImage& image) {
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string pattern = (folder / ".corvane-capture-XXXXXX").string();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0)
        throw CaptureError(errorText("cannot write in", folder.string()));
    TemporaryFile temporary(pattern);
    FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        close(descriptor);
        throw CaptureError(errorText("cannot write", temporary.path()));
    }

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width());
    png.height = static_cast<png_uint_32>(image.height());
    png.format = PNG_FORMAT_RGB;
    const bool encoded = png_image_write_to_stdio(&png, file, 0, image.data(), 0, nullptr) != 0;
    const std::string encodeMessage = encoded ? "" : png.message;
    png_image_free(&png);
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!encoded)
        throw CaptureError("cannot encode the picture: " + encodeMessage);
    if (!flushed || !closed)
        throw CaptureError(errorText("cannot write", path));
    if (std::rename(temporary.path().c_str(), path.c_str()) != 0)
        throw CaptureError(errorText("cannot write", path));
    temporary.release();
}

} // namespace corvane
