#pragma once

#include "capture_protocol/screen_reading.hpp"
#include "terminal_automation/script_value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// What a lookup that found exactly one tab hands to the action on that tab that follows it in the
/// same tool call: the tab (its tty, window id and identity) and, for a capture, the screen read with
/// it. The rule: a hand-over holds only within the tool call that made the lookup, which is the one
/// thread that calls both, and only for the same tab. So each thread has at most one; that thread's
/// next tab operation (a lookup, a creation, an action, a closing) takes it, and only an action on
/// the same tty and window id uses it: the script then acts on the tab with that identity, as the
/// lookup read it when the script still holds that read, and never on another tab in its place.
struct LookupHandOver {
    std::uint64_t caller = 0; ///< the lookup's thread, by a number that no other thread of the process has
    std::string tty;
    std::int64_t windowId = 0;
    std::string identity;
    std::optional<screen_reading::ScreenReading> screen;
};

/// The hand-overs that lookups left and their threads have not taken yet, one per thread at most. Its
/// owner guards it: one operation at a time.
class LookupHandOvers {
public:
    /// Leaves the calling thread the hand-over of a lookup's reply, when it found exactly one tab, at
    /// `tty`.
    void leave(const std::string& tty, const ScriptValue& reply);
    /// Takes the calling thread's hand-over, ending it.
    std::optional<LookupHandOver> take();
    /// Takes the calling thread's hand-over; gives it when it names the tab at `tty` in window `windowId`.
    std::optional<LookupHandOver> take(const std::string& tty, std::int64_t windowId);

private:
    std::vector<LookupHandOver> handOvers_;
};

} // namespace corvane
