#include "bridge_models/client_identity.hpp"

#include "bridge_models/text_record_fields.hpp"

namespace corvane {

template struct RecordCoding<ClientIdentitySummary>;

template struct RecordCoding<ClientIdentity>;

} // namespace corvane
