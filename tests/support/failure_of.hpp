#pragma once

#include "bridge_models/call_bound.hpp"
#include "platform/platform_error.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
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

/// Why the call of an operation ended before it acted; a test failure when the operation does not fail
/// so (none then).
inline std::optional<CallEndedError::Reason> callEndOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const CallEndedError& error) {
        return error.reason;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the operation failed otherwise: " << error.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "the operation did not fail";
    return std::nullopt;
}

} // namespace testing
} // namespace corvane
