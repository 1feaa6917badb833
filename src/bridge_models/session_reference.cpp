#include "bridge_models/session_reference.hpp"

#include "bridge_models/record_fields.hpp"

namespace corvane {

template <> struct RecordFields<SessionReference> {
    static constexpr const char* name = "SessionReference";
    static constexpr auto fields = std::tuple{
        field("sessionId", &SessionReference::sessionId),
        field("title", &SessionReference::title),
        field("tty", &SessionReference::tty),
    };
};
template struct RecordCoding<SessionReference>;

bool operator==(const SessionReference& a, const SessionReference& b) {
    return recordsEqual(a, b);
}

} // namespace corvane
