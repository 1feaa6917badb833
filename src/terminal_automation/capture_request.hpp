#pragma once

#include "bridge_models/terminal_tab_address.hpp"
#include "capture_protocol/capture_exchange.hpp"
#include "capture_protocol/screen_reading.hpp"
#include "terminal_automation/script_value.hpp"

#include <optional>
#include <string_view>

namespace corvane {

/// The capture program's request for `tab`, whose window's bounds the script gave in `reply` (left, top,
/// right, bottom; then whether the screen it read with the bounds still shows the window in its place;
/// and under "screen", that screen: the reading's marker and its output), all but the picture's path.
/// Throws PlatformError "Corvane.ScreenCapture", -1728 when the reply holds fewer than four bounds.
capture_exchange::Request captureRequest(const ScriptValue& reply, const TerminalTabAddress& tab);

/// The numbers of a tab's identity as the terminal script spells it, "<server pid>.<server start
/// time>.@<tmux window number>"; none when `identity` is not so spelled or a number is out of range.
std::optional<screen_reading::TabIdentity> tabIdentity(std::string_view identity);

} // namespace corvane
