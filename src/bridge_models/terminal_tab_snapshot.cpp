#include "bridge_models/terminal_tab_snapshot.hpp"

#include "bridge_models/terminal_tab_fields.hpp"

namespace corvane {

template <> struct RecordFields<TerminalTabSnapshot> {
    static constexpr const char* name = "TerminalTabSnapshot";
    static constexpr auto fields = terminalTabFields<TerminalTabSnapshot>();
};
template struct RecordCoding<TerminalTabSnapshot>;

bool operator==(const TerminalTabSnapshot& a, const TerminalTabSnapshot& b) {
    return recordsEqual(a, b);
}

} // namespace corvane
