/*
 * Instantiates the snapshot's JSON coding from its seven-field table.
 */
#include "bridge_models/terminal_tab_snapshot.hpp"

#include "bridge_models/terminal_tab_snapshot_fields.hpp"

namespace corvane {

template struct RecordCoding<TerminalTabSnapshot>;

} // namespace corvane
