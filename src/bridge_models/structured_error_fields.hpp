#pragma once

// The field table of a structured error. Its JSON coding (structured_error.cpp) and its equality
// (record_equality.cpp, which needs ICU) both read it.

#include "bridge_models/record_fields.hpp"
#include "bridge_models/structured_error.hpp"

namespace corvane {

template <> struct RecordFields<StructuredError> {
    static constexpr const char* name = "StructuredError";
    static constexpr auto fields = std::tuple{
        field("code", &StructuredError::code),
        field("message", &StructuredError::message),
        field("operation", &StructuredError::operation),
        field("session", &StructuredError::session),
        field("retryable", &StructuredError::retryable),
        field("recoverySuggestion", &StructuredError::recoverySuggestion),
    };
};

} // namespace corvane
