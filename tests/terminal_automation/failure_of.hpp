#pragma once

#include "platform/platform_error.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace corvane::testing {

/// The platform error an operation fails with; a test failure when it does not fail.
inline PlatformError failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const PlatformError& error) {
        return error;
    }
    ADD_FAILURE() << "the operation did not fail";
    return PlatformError("", 0);
}

} // namespace corvane::testing
