/*
 * Reads the values of a script's reply, a ScriptValue list, by position from 1, with forgiving
 * conversions. A missing position or a value of the wrong kind gives "", 0 or a caller-chosen
 * boolean rather than an error. text() always returns valid UTF-8. integer() accepts only what
 * fits a 32-bit integer. tabSnapshots() builds a TerminalTabSnapshot from each inner list of at
 * least tabListLength items and skips the shorter ones.
 */
#include "terminal_automation/script_reply.hpp"

#include "platform/utf8.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

// Positions count from 1, as in Lua. Position 0, a position past the end, or a reply that is no
// list gives null.
const ScriptValue* item(const ScriptValue& reply, std::size_t position) {
    if (!reply.isList() || position < 1 || position > reply.items.size()) {
        return nullptr;
    }
    return &reply.items[position - 1];
}

bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

// Each invalid byte becomes U+FFFD on its own, and the scan then moves on by one byte. A lone
// "\xC3" therefore gives one replacement character, and two stray bytes give two. Valid sequences
// are copied whole.
std::string validUTF8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        const UTF8Sequence sequence = firstUTF8Sequence(text);
        if (sequence.valid) {
            result.append(text.substr(0, sequence.length));
            text.remove_prefix(sequence.length);
        } else {
            result += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        }
    }
    return result;
}

namespace script_reply {

std::size_t itemCount(const ScriptValue& reply) {
    return reply.isList() ? reply.items.size() : 0;
}

std::string text(const ScriptValue& reply, std::size_t position) {
    const ScriptValue* value = item(reply, position);
    if (value == nullptr) {
        return "";
    }
    switch (value->kind) {
    case ScriptValue::Kind::text:
        return validUTF8(value->text);
    case ScriptValue::Kind::integer:
        return std::to_string(value->integer);
    case ScriptValue::Kind::real: {
        char buffer[64];
        // Without a format, to_chars writes the shortest text that reads back as the same double,
        // for example 0.5 as "0.5". 64 bytes holds any double written this way.
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value->real);
        return std::string(buffer, written.ptr);
    }
    default:
        return "";
    }
}

std::int64_t integer(const ScriptValue& reply, std::size_t position) {
    const ScriptValue* value = item(reply, position);
    if (value == nullptr) {
        return 0;
    }
    switch (value->kind) {
    case ScriptValue::Kind::integer:
        // Integers outside the 32-bit range give 0 rather than a clipped value, so 3000000000
        // gives 0.
        return fitsInt32(value->integer) ? value->integer : 0;
    case ScriptValue::Kind::real:
        // A real counts only when it is finite, whole and in range: 42.0 gives 42, while 42.5 and
        // NaN give 0.
        if (std::isfinite(value->real) && value->real == std::trunc(value->real) &&
            value->real >= std::numeric_limits<std::int32_t>::min() &&
            value->real <= std::numeric_limits<std::int32_t>::max()) {
            return static_cast<std::int64_t>(value->real);
        }
        return 0;
    case ScriptValue::Kind::text: {
        std::int32_t parsed = 0;
        const char* end = value->text.data() + value->text.size();
        // The whole text must be a decimal that fits in 32 bits. "17" gives 17, while "17x", "
        // 17", "+17" and "" all give 0.
        const auto result = std::from_chars(value->text.data(), end, parsed);
        return result.ec == std::errc() && result.ptr == end ? parsed : 0;
    }
    default:
        return 0;
    }
}

bool boolean(const ScriptValue& reply, std::size_t position, bool whenMissing) {
    const ScriptValue* value = item(reply, position);
    if (value == nullptr) {
        return whenMissing;
    }
    // A value that is present but not a boolean gives false, not whenMissing.
    return value->kind == ScriptValue::Kind::boolean && value->boolean;
}

TerminalTabSnapshot tabSnapshot(const ScriptValue& tabList) {
    // Positions 1 to 8 of the tab list are passed in the constructor's order. A value of the wrong
    // kind falls back to "", 0 or false.
    return TerminalTabSnapshot(text(tabList, 1), integer(tabList, 2), integer(tabList, 3),
                               integer(tabList, 4), text(tabList, 5), boolean(tabList, 6),
                               boolean(tabList, 7), text(tabList, 8));
}

std::vector<TerminalTabSnapshot> tabSnapshots(const ScriptValue& reply) {
    std::vector<TerminalTabSnapshot> tabs;
    for (std::size_t position = 1; position <= itemCount(reply); ++position) {
        const ScriptValue& tabList = reply.items[position - 1];
        // An item that is no list, or a list that is too short, is skipped without a trace, so the
        // result may hold fewer tabs than the reply has items.
        if (tabList.isList() && tabList.items.size() >= tabListLength) {
            tabs.push_back(tabSnapshot(tabList));
        }
    }
    return tabs;
}

} // namespace script_reply

} // namespace corvane
