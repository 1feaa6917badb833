#pragma once

#include "platform/platform_error.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace corvane {

/// Shows a platform error in a test's failure message.
inline void PrintTo(const PlatformError& error, std::ostream* out) {
    *out << error.what();
}

namespace testing {

/// The platform error an operation fails with (the failed system call's, say); a test failure when it
/// does not fail.
inline PlatformError failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const PlatformError& error) {
        return error;
    }
    ADD_FAILURE() << "the operation did not fail";
    return PlatformError("", 0);
}

} // namespace testing
} // namespace corvane
