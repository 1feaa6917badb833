#include "bridge_models/client_identity.hpp"

#include "bridge_models/unicode_text.hpp"

namespace corvane {

bool operator==(const ClientIdentitySummary& a, const ClientIdentitySummary& b) {
    return canonicallyEquivalent(a.name, b.name) && canonicallyEquivalent(a.version, b.version);
}

bool operator==(const ClientIdentity& a, const ClientIdentity& b) {
    return a.connectionId == b.connectionId && canonicallyEquivalent(a.name, b.name) &&
           canonicallyEquivalent(a.version, b.version) && a.processId == b.processId &&
           a.effectiveUserId == b.effectiveUserId && a.connectedAt == b.connectedAt &&
           a.lastSeenAt == b.lastSeenAt;
}

nlohmann::json JSONCoding<ClientIdentitySummary>::encode(const ClientIdentitySummary& value, DateForm form) {
    return JSONObjectWriter(form).write("name", value.name).write("version", value.version).take();
}

ClientIdentitySummary JSONCoding<ClientIdentitySummary>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "ClientIdentitySummary");
    return ClientIdentitySummary(reader.required<std::string>("name"),
                                 reader.optional<std::string>("version"));
}

nlohmann::json JSONCoding<ClientIdentity>::encode(const ClientIdentity& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("connectionId", value.connectionId)
        .write("name", value.name)
        .write("version", value.version)
        .write("processId", value.processId)
        .write("effectiveUserId", value.effectiveUserId)
        .write("connectedAt", value.connectedAt)
        .write("lastSeenAt", value.lastSeenAt)
        .take();
}

ClientIdentity JSONCoding<ClientIdentity>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "ClientIdentity");
    return ClientIdentity(reader.required<UUID>("connectionId"), reader.required<std::string>("name"),
                          reader.optional<std::string>("version"), reader.required<std::int32_t>("processId"),
                          reader.required<std::uint32_t>("effectiveUserId"),
                          reader.required<Date>("connectedAt"), reader.required<Date>("lastSeenAt"));
}

} // namespace corvane
