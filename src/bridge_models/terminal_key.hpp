/*
 * Lists the special keys a tool can send and gives each, through a RawValueTable specialization,
 * the raw string it is read and written as. The enumerators and the table run in the same order,
 * thirteen of each.
 */
#pragma once

#include "bridge_models/raw_value_enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

/// The special keys. The script executor pairs each with the key code its terminal script takes
/// (`LuaScriptExecutor::keyCode`). `returnKey` and `deleteKey` stand for "return" and "delete".
enum class TerminalKey {
    // First enumerator, so a value-initialized TerminalKey() is upArrow, the key that the
    // initial() records of SendKeyInput and KeyPayload hold.
    upArrow,
    downArrow,
    leftArrow,
    rightArrow,
    returnKey,
    escape,
    tab,
    deleteKey,
    forwardDelete,
    home,
    end,
    pageUp,
    pageDown,
};

template <> struct RawValueTable<TerminalKey> {
    static constexpr std::string_view typeName = "TerminalKey";
    // Adding a key needs both an enumerator and a pair here; a key left out of this array has no
    // string.
    static constexpr std::array cases{
        std::pair{TerminalKey::upArrow, std::string_view("upArrow")},
        std::pair{TerminalKey::downArrow, std::string_view("downArrow")},
        std::pair{TerminalKey::leftArrow, std::string_view("leftArrow")},
        std::pair{TerminalKey::rightArrow, std::string_view("rightArrow")},
        std::pair{TerminalKey::returnKey, std::string_view("return")},
        std::pair{TerminalKey::escape, std::string_view("escape")},
        std::pair{TerminalKey::tab, std::string_view("tab")},
        std::pair{TerminalKey::deleteKey, std::string_view("delete")},
        std::pair{TerminalKey::forwardDelete, std::string_view("forwardDelete")},
        std::pair{TerminalKey::home, std::string_view("home")},
        std::pair{TerminalKey::end, std::string_view("end")},
        std::pair{TerminalKey::pageUp, std::string_view("pageUp")},
        std::pair{TerminalKey::pageDown, std::string_view("pageDown")},
    };
};

} // namespace corvane
