/*
 * Instantiates the JSON record coding of both client records from their shared field tables.
 */
#include "bridge_models/client_identity.hpp"

#include "bridge_models/client_identity_fields.hpp"

namespace corvane {

template struct RecordCoding<ClientIdentitySummary>;

template struct RecordCoding<ClientIdentity>;

} // namespace corvane
