#include "bridge_models/terminal_tab_snapshot.hpp"

#include "bridge_models/unicode_text.hpp"

namespace corvane {

bool operator==(const TerminalTabSnapshot& a, const TerminalTabSnapshot& b) {
    return canonicallyEquivalent(a.tty, b.tty) && a.windowId == b.windowId &&
           a.windowIndex == b.windowIndex && a.tabIndex == b.tabIndex &&
           canonicallyEquivalent(a.title, b.title) && a.busy == b.busy && a.selected == b.selected;
}

nlohmann::json JSONCoding<TerminalTabSnapshot>::encode(const TerminalTabSnapshot& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("tty", value.tty)
        .write("windowId", value.windowId)
        .write("windowIndex", value.windowIndex)
        .write("tabIndex", value.tabIndex)
        .write("title", value.title)
        .write("busy", value.busy)
        .write("selected", value.selected)
        .take();
}

TerminalTabSnapshot JSONCoding<TerminalTabSnapshot>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "TerminalTabSnapshot");
    return TerminalTabSnapshot(reader.required<std::string>("tty"), reader.required<std::int64_t>("windowId"),
                               reader.required<std::int64_t>("windowIndex"),
                               reader.required<std::int64_t>("tabIndex"),
                               reader.required<std::string>("title"), reader.required<bool>("busy"),
                               reader.required<bool>("selected"));
}

} // namespace corvane
