/*
 * Builds the one error the stores raise for file failures: HISTORY_STORAGE_FAILED with the
 * caller's message, no session reference, and a fixed disk-check suggestion.
 */
#include "bridge_core/store_errors.hpp"

#include "bridge_models/error_code.hpp"
#include "bridge_models/structured_error.hpp"

#include <optional>

namespace corvane {

StructuredError storageError(const std::string& message) {
    return StructuredError(ErrorCode::historyStorageFailed, message, "history_storage", std::nullopt, true,
                           "Check local disk permissions and available space, then retry.");
}

} // namespace corvane
