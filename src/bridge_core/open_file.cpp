#include "bridge_core/open_file.hpp"

#include <unistd.h>

namespace corvane {

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        OpenFile closing(release());
        descriptor_ = other.release();
    }
    return *this;
}

OpenFile::~OpenFile() {
    // The files kept open were written and synced before: a failed close here loses nothing.
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

} // namespace corvane
