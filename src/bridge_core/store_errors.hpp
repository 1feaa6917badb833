#pragma once

// The errors that the stores' file operations throw.

#include <string>

namespace corvane {

class StructuredError;

/// A "HISTORY_STORAGE_FAILED" error of the stores with the given message.
StructuredError storageError(const std::string& message);

} // namespace corvane
