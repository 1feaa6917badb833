#pragma once

#include "platform/platform_error.hpp"

#include <gtest/gtest.h>
#include <ostream>

namespace corvane {

/// The failed system call's PlatformError that `action` throws; a test failure when it throws none.
template <class Action> PlatformError failedCallOf(Action action) {
    try {
        action();
    } catch (const PlatformError& error) {
        return error;
    }
    ADD_FAILURE() << "expected the PlatformError of a failed system call";
    return PlatformError("none", 0);
}

/// Shows a PlatformError in a test's failure message.
inline void PrintTo(const PlatformError& error, std::ostream* out) {
    *out << error.what();
}

} // namespace corvane
