#pragma once

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace corvane::testing {

/// Bytes that this process has read from files and other descriptors so far (the kernel's count), to
/// tell a file refused unread from one read and then refused.
inline std::uint64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t count = 0;
    while (io >> name >> count) {
        if (name == "rchar:") {
            return count;
        }
    }
    ADD_FAILURE() << "/proc/self/io has no read count";
    return 0;
}

} // namespace corvane::testing
