#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

/// A handler's argument that is a table of texts under text keys.
struct ScriptRecord {
    std::vector<std::pair<std::string, std::string>> fields;
};

/// One positional argument of a handler call: a text, a 32-bit integer, a Boolean or a table of texts.
using ScriptArgument = std::variant<std::string, std::int32_t, bool, ScriptRecord>;

/// A value that a script handler gave back: nothing, a Boolean, an integer, a real number, a text
/// or a list of further values (a Lua table: its sequence, read item by item from 1, and its items
/// under text keys).
struct ScriptValue {
    enum class Kind { missing, boolean, integer, real, text, list };

    Kind kind = Kind::missing;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;
    std::vector<ScriptValue> items;
    /// The list's items under text keys, in no particular order.
    std::vector<std::pair<std::string, ScriptValue>> namedItems;

    bool isList() const { return kind == Kind::list; }

    /// The list's item under `name`; null when there is none.
    const ScriptValue* namedItem(std::string_view name) const {
        for (const auto& [key, value] : namedItems) {
            if (key == name)
                return &value;
        }
        return nullptr;
    }
};

} // namespace corvane
