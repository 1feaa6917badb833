#include "terminal_automation/lookup_hand_over.hpp"

#include "bridge_models/terminal_tab_snapshot.hpp"
#include "terminal_automation/script_reply.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

namespace corvane {

namespace {

/// How many hand-overs of lookups are kept at most, one per thread: a thread that ends between a lookup
/// and its action leaves one behind.
constexpr std::size_t handOverLimit = 16;

/// The calling thread, by a number that no other thread of the process ever has: a thread's id may
/// pass to a later thread, which must not take over a hand-over that an ended thread left behind.
std::uint64_t callingThread() {
    static std::atomic<std::uint64_t> threads{0};
    static thread_local const std::uint64_t thread = ++threads;
    return thread;
}

/// The screen that a lookup for a capture read: its reply's item "screen", the reading's marker and
/// its output, when there is one.
std::optional<screen_reading::ScreenReading> screenOfLookup(const ScriptValue& reply) {
    const ScriptValue* screen = reply.isList() ? reply.namedItem("screen") : nullptr;
    const ScriptValue* marker = screen ? screen->namedItem("marker") : nullptr;
    const ScriptValue* text = screen ? screen->namedItem("text") : nullptr;
    if (!marker || !text || marker->kind != ScriptValue::Kind::text || text->kind != ScriptValue::Kind::text)
        return std::nullopt;
    return screen_reading::split(text->text, marker->text);
}

} // namespace

void LookupHandOvers::leave(const std::string& tty, const ScriptValue& reply) {
    std::vector<TerminalTabSnapshot> tabs = script_reply::tabSnapshots(reply);
    if (tabs.size() != 1 || tabs[0].tty != tty)
        return;
    if (handOvers_.size() >= handOverLimit)
        handOvers_.erase(handOvers_.begin());
    handOvers_.push_back(LookupHandOver{callingThread(), tty, tabs[0].windowId, std::move(tabs[0].identity),
                                        screenOfLookup(reply)});
}

std::optional<LookupHandOver> LookupHandOvers::take() {
    const auto own = std::find_if(handOvers_.begin(), handOvers_.end(), [](const LookupHandOver& handOver) {
        return handOver.caller == callingThread();
    });
    if (own == handOvers_.end())
        return std::nullopt;
    LookupHandOver handOver = std::move(*own);
    handOvers_.erase(own);
    return handOver;
}

std::optional<LookupHandOver> LookupHandOvers::take(const std::string& tty, std::int64_t windowId) {
    std::optional<LookupHandOver> handOver = take();
    if (handOver && (handOver->tty != tty || handOver->windowId != windowId))
        return std::nullopt;
    return handOver;
}

} // namespace corvane
