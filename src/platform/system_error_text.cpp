#include "platform/system_error_text.hpp"

#include <string.h>

namespace corvane {

std::string systemErrorText(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r: returns either the buffer or a static text of its own, never a shared one
    // that another thread may be writing.
    return ::strerror_r(errorNumber, buffer, sizeof buffer);
}

} // namespace corvane
