#include "bridge_models/structured_error.hpp"

#include "bridge_models/unicode_text.hpp"

namespace corvane {

bool operator==(const StructuredError& a, const StructuredError& b) {
    return a.code == b.code && canonicallyEquivalent(a.message, b.message) &&
           canonicallyEquivalent(a.operation, b.operation) && a.session == b.session &&
           a.retryable == b.retryable && canonicallyEquivalent(a.recoverySuggestion, b.recoverySuggestion);
}

nlohmann::json JSONCoding<StructuredError>::encode(const StructuredError& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("code", value.code)
        .write("message", value.message)
        .write("operation", value.operation)
        .write("session", value.session)
        .write("retryable", value.retryable)
        .write("recoverySuggestion", value.recoverySuggestion)
        .take();
}

StructuredError JSONCoding<StructuredError>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "StructuredError");
    return StructuredError(reader.required<ErrorCode>("code"), reader.required<std::string>("message"),
                           reader.required<std::string>("operation"),
                           reader.optional<SessionReference>("session"), reader.required<bool>("retryable"),
                           reader.required<std::string>("recoverySuggestion"));
}

} // namespace corvane
