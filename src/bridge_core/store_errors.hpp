#pragma once

// The errors that the stores' file operations throw.

#include <string>

namespace corvane {

class PlatformError;
class StructuredError;

/// A "HISTORY_STORAGE_FAILED" error of the stores with the given message.
StructuredError storageError(const std::string& message);

/// The platform's error value for a failed system call: domain "POSIX", the errno value and its text.
PlatformError posixError(int errorNumber, const std::string& what);

} // namespace corvane
