#pragma once

// The JSON form of ToolResult, for the code that writes or reads one.

#include "bridge_models/record_fields.hpp"
#include "bridge_models/tool_result.hpp"

#include <tuple>

namespace corvane {

/// The fields of a result envelope: "requestId", "ok" and "warnings" are required; "data" and
/// "error" may be missing or null. Shared by every message of this shape.
template <class Envelope> constexpr auto resultEnvelopeFields() {
    return std::tuple{
        field("requestId", &Envelope::requestId), field("ok", &Envelope::ok),
        field("data", &Envelope::data),           field("warnings", &Envelope::warnings),
        field("error", &Envelope::error),
    };
}

template <class Payload> struct RecordFields<ToolResult<Payload>> {
    static constexpr const char* name = "ToolResult";
    static constexpr auto fields = resultEnvelopeFields<ToolResult<Payload>>();
};

template <class Payload> struct JSONCoding<ToolResult<Payload>> : RecordCoding<ToolResult<Payload>> {};

} // namespace corvane
