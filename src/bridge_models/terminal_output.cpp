/*
 * Instantiates JSON coding for tab output and captures from their field tables.
 */
#include "bridge_models/terminal_output.hpp"

#include "bridge_models/terminal_output_fields.hpp"

namespace corvane {

template struct RecordCoding<TerminalOutput>;

template struct RecordCoding<TerminalScreenCapture>;

} // namespace corvane
