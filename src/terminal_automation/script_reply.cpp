#include "terminal_automation/script_reply.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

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

/// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when there is none.
std::size_t sequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t index = 2; index < length; ++index) {
        if (byte(index) < 0x80 || byte(index) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

std::string validUTF8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
        if (length == 0) {
            result += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            result.append(text.substr(0, length));
            text.remove_prefix(length);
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
        return fitsInt32(value->integer) ? value->integer : 0;
    case ScriptValue::Kind::real:
        if (std::isfinite(value->real) && value->real == std::trunc(value->real) &&
            value->real >= std::numeric_limits<std::int32_t>::min() &&
            value->real <= std::numeric_limits<std::int32_t>::max()) {
            return static_cast<std::int64_t>(value->real);
        }
        return 0;
    case ScriptValue::Kind::text: {
        std::int32_t parsed = 0;
        const char* end = value->text.data() + value->text.size();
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
    return value->kind == ScriptValue::Kind::boolean && value->boolean;
}

TerminalTabSnapshot tabSnapshot(const ScriptValue& tabList) {
    return TerminalTabSnapshot(text(tabList, 1), integer(tabList, 2), integer(tabList, 3),
                               integer(tabList, 4), text(tabList, 5), boolean(tabList, 6),
                               boolean(tabList, 7));
}

} // namespace script_reply

} // namespace corvane
