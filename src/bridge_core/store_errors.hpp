#pragma once

// The errors that the stores' file operations throw.

#include "platform/platform_error.hpp"

#include <string>
#include <system_error>

namespace corvane {

class StructuredError;

/// A "HISTORY_STORAGE_FAILED" error of the stores with the given message.
StructuredError storageError(const std::string& message);

/// The platform's error value for a failed system call: domain "POSIX", the errno value and its text.
PlatformError posixError(int errorNumber, const std::string& what);

/// Runs `access`, a file operation of the platform's, and throws its failure as the platform's error
/// value: domain "POSIX", the errno value and the failure's text.
template <class Access> decltype(auto) withPlatformError(Access&& access) {
    try {
        return access();
    } catch (const std::system_error& error) {
        throw PlatformError("POSIX", error.code().value(), error.what());
    }
}

} // namespace corvane
