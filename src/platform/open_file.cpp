#include "platform/open_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

OpenFile OpenFile::open(const std::filesystem::path& path, int flags, mode_t mode) {
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (descriptor < 0 && errno == EINTR);
    return OpenFile(descriptor);
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        OpenFile closing(release());
        descriptor_ = other.release();
    }
    return *this;
}

OpenFile::~OpenFile() {
    // Whatever was written through a descriptor that matters was synced before: a failed close here
    // loses nothing.
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

} // namespace corvane
