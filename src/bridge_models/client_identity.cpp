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
template struct RecordCoding<ClientIdentitySummary>;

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
template struct RecordCoding<ClientIdentity>;

bool operator==(const ClientIdentitySummary& a, const ClientIdentitySummary& b) {
    return recordsEqual(a, b);
}

bool operator==(const ClientIdentity& a, const ClientIdentity& b) {
    return recordsEqual(a, b);
}

} // namespace corvane
