/*
 * Instantiates the JSON coding of session references from their shared field table.
 */
#include "bridge_models/session_reference.hpp"

#include "bridge_models/session_reference_fields.hpp"

namespace corvane {

template struct RecordCoding<SessionReference>;

} // namespace corvane
