#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

/// One positional argument of a handler call: a text, a 32-bit integer or a Boolean.
using ScriptArgument = std::variant<std::string, std::int32_t, bool>;

/// A value that a script handler gave back: nothing, a Boolean, an integer, a real number, a text
/// or a list of further values (a Lua sequence, read item by item from 1).
struct ScriptValue {
    enum class Kind { missing, boolean, integer, real, text, list };

    Kind kind = Kind::missing;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;
    std::vector<ScriptValue> items;

    bool isList() const { return kind == Kind::list; }
};

} // namespace corvane
