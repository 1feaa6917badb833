#pragma once

// The field tables of the connected clients' records. Their JSON coding (client_identity.cpp) and its
// equality (record_equality.cpp, which needs ICU) both read them.

#include "bridge_models/client_identity.hpp"
#include "bridge_models/record_fields.hpp"

namespace corvane {

template <> struct RecordFields<ClientIdentitySummary> {
    static constexpr const char* name = "ClientIdentitySummary";
    static constexpr auto fields = std::tuple{
        field("name", &ClientIdentitySummary::name),
        field("version", &ClientIdentitySummary::version),
    };
};

template <> struct RecordFields<ClientIdentity> {
    static constexpr const char* name = "ClientIdentity";
    static constexpr auto fields = std::tuple{
        field("connectionId", &ClientIdentity::connectionId),
        field("name", &ClientIdentity::name),
        field("version", &ClientIdentity::version),
        field("processId", &ClientIdentity::processId),
        field("effectiveUserId", &ClientIdentity::effectiveUserId),
        field("connectedAt", &ClientIdentity::connectedAt),
        field("lastSeenAt", &ClientIdentity::lastSeenAt),
    };
};

} // namespace corvane
