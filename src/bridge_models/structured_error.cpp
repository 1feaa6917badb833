/*
 * Instantiates the JSON coding of structured errors from their shared field table.
 */
#include "bridge_models/structured_error.hpp"

#include "bridge_models/structured_error_fields.hpp"

namespace corvane {

template struct RecordCoding<StructuredError>;

} // namespace corvane
