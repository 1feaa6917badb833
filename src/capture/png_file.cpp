#include "capture/png_file.hpp"

#include "capture/capture_error.hpp"
#include "platform/system_error_text.hpp"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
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

// Only plain values live in this frame: libpng reports errors by longjmp back to it.
bool encodePng(FILE* file, const RgbImage& image) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // Terminal pictures are large flat areas: the fastest compression loses little size and most time.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(image.width()) * 3;
    for (int row = 0; row < image.height(); ++row)
        png_write_row(png, image.data() + stride * static_cast<std::size_t>(row));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string errorText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + systemErrorText(errno);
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

    const bool encoded = encodePng(file, image);
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!encoded)
        throw CaptureError("cannot encode the picture for " + path);
    if (!flushed || !closed)
        throw CaptureError(errorText("cannot write", path));
    if (std::rename(temporary.path().c_str(), path.c_str()) != 0)
        throw CaptureError(errorText("cannot write", path));
    temporary.release();
}

} // namespace corvane
