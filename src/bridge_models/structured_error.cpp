#include "bridge_models/structured_error.hpp"

#include "bridge_models/record_fields.hpp"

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
template struct RecordCoding<StructuredError>;

bool operator==(const StructuredError& a, const StructuredError& b) {
    return recordsEqual(a, b);
}

} // namespace corvane
