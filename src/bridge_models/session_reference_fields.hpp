#pragma once

// The field table of a session reference. Its JSON coding (session_reference.cpp) and its equality
// (record_equality.cpp, which needs ICU) both read it.

#include "bridge_models/record_fields.hpp"
#include "bridge_models/session_reference.hpp"

namespace corvane {

template <> struct RecordFields<SessionReference> {
    static constexpr const char* name = "SessionReference";
    static constexpr auto fields = std::tuple{
        field("sessionId", &SessionReference::sessionId),
        field("title", &SessionReference::title),
        field("tty", &SessionReference::tty),
    };
};

} // namespace corvane
