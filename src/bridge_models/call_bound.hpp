#pragma once

#include "bridge_models/tool_name.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace corvane {

/// One call's bound: when it ends, and whether its caller still waits for it. Made once, when the
/// application reads the call, and handed to every step of that call, each of which waits, and lets
/// each program it starts run, only for what is left of it.
///
/// The rule: a call's limit is `toolCallLimit` (the longest one tmux command may take), or
/// `captureCallLimit` for a capture of the screen (the longest the capture program may take); the
/// lookup, the turn at the terminal, the action and the capture program all fit in that one limit.
class CallBound {
public:
    using Clock = std::chrono::steady_clock;
    /// Tells whether the call's caller has given up on it; called from the call's own thread.
    using CancellationCheck = std::function<bool()>;

    static constexpr std::chrono::milliseconds toolCallLimit{10000};
    static constexpr std::chrono::milliseconds captureCallLimit{30000};

    /// A call of `limit` that begins now; `cancelled`, when given, says when its caller has gone.
    static CallBound startingNow(std::chrono::milliseconds limit, CancellationCheck cancelled = nullptr);

    Clock::time_point end() const { return end_; }
    /// The whole limit the call was given.
    std::chrono::milliseconds limit() const { return limit_; }
    /// What is left of the limit, rounded up to whole milliseconds; zero once it has passed.
    std::chrono::milliseconds left() const;
    bool hasPassed() const { return Clock::now() >= end_; }
    /// True once the call's caller has given up on it.
    bool isCancelled() const;

private:
    CallBound(Clock::time_point end, std::chrono::milliseconds limit,
              std::shared_ptr<const CancellationCheck> cancelled);

    Clock::time_point end_;
    std::chrono::milliseconds limit_;
    std::shared_ptr<const CancellationCheck> cancelled_;
};

/// The limits of calls by their tool: CallBound's rule, or shorter ones that a test gives.
struct CallLimits {
    std::chrono::milliseconds tool = CallBound::toolCallLimit;
    std::chrono::milliseconds capture = CallBound::captureCallLimit;

    /// The limit of a call of `name`.
    std::chrono::milliseconds of(ToolName name) const {
        return name == ToolName::captureScreen ? capture : tool;
    }
};

/// The failure of a call that ended before its work did anything: its caller gave up on it, its limit
/// passed, or the application is quitting.
class CallEndedError : public std::exception {
public:
    enum class Reason { cancelled, pastLimit, quitting };

    explicit CallEndedError(Reason reason) : reason(reason) {}

    Reason reason;

    const char* what() const noexcept override;
};

} // namespace corvane
