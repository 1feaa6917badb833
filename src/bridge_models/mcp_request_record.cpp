/*
 * Instantiates the JSON coding of request records from their shared field table.
 */
#include "bridge_models/mcp_request_record.hpp"

#include "bridge_models/mcp_request_record_fields.hpp"

namespace corvane {

template struct RecordCoding<MCPRequestRecord>;

} // namespace corvane
