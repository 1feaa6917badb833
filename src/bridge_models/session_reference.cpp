#include "bridge_models/session_reference.hpp"

#include "bridge_models/unicode_text.hpp"

namespace corvane {

bool operator==(const SessionReference& a, const SessionReference& b) {
    return a.sessionId == b.sessionId && canonicallyEquivalent(a.title, b.title) &&
           canonicallyEquivalent(a.tty, b.tty);
}

nlohmann::json JSONCoding<SessionReference>::encode(const SessionReference& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("sessionId", value.sessionId)
        .write("title", value.title)
        .write("tty", value.tty)
        .take();
}

SessionReference JSONCoding<SessionReference>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "SessionReference");
    return SessionReference(reader.required<UUID>("sessionId"), reader.optional<std::string>("title"),
                            reader.optional<std::string>("tty"));
}

} // namespace corvane
