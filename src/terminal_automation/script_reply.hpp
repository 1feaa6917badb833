#pragma once

#include "bridge_models/terminal_tab_snapshot.hpp"
#include "terminal_automation/script_value.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Reading a handler's reply by position. Items are counted from 1; a reply that is not a list has
/// no items. A missing item, or one without a value of the asked kind, reads as "", 0 or false.
namespace script_reply {

/// How many items a tab list holds at the least: a shorter one names no tab.
inline constexpr std::size_t tabListLength = 7;

std::size_t itemCount(const ScriptValue& reply);

/// The item's text (numbers are written in decimal), made valid UTF-8.
std::string text(const ScriptValue& reply, std::size_t position);

/// The item as a 32-bit signed integer widened to 64 bits; 0 when it is missing or does not fit.
std::int64_t integer(const ScriptValue& reply, std::size_t position);

/// The item's truth value; `whenMissing` when the reply has no such item.
bool boolean(const ScriptValue& reply, std::size_t position, bool whenMissing = false);

/// Reads a tab list (tty, window id, window index, tab index, title, busy, selected, identity); a list
/// without the eighth item gives a tab without identity.
TerminalTabSnapshot tabSnapshot(const ScriptValue& tabList);

/// The tabs of a reply that lists tabs: each item that is a list of tabListLength items or more, read by
/// tabSnapshot; any other item is skipped.
std::vector<TerminalTabSnapshot> tabSnapshots(const ScriptValue& reply);

} // namespace script_reply

/// The text with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD, so
/// that any JSON writer can take it.
std::string validUTF8(std::string_view text);

} // namespace corvane
