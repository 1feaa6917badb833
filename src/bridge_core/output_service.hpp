#pragma once

#include "bridge_models/structured_error.hpp"
#include "bridge_models/tool_payloads.hpp"

#include <vector>

namespace corvane {

class CallBound;
struct ReadOutputInput;
class SessionPermissionService;
class TerminalAutomating;
class TerminalSessionService;

/// A finished read: the payload and its warnings (none, or the truncation warning).
struct OutputRead {
    OutputPayload payload;
    std::vector<StructuredError> warnings;
};

/// Reads a bounded tail of a registered session's text. A read: it ignores the pause and accepts
/// read-only sessions. Holds no state of its own.
class OutputService {
public:
    OutputService(TerminalAutomating& automation, TerminalSessionService& sessions,
                  SessionPermissionService& permissions);

    /// Any failure of the adapter's read itself becomes "OUTPUT_UNAVAILABLE", but that of a call that
    /// ended before it read, which passes unchanged.
    OutputRead read(const CallBound& call, const ReadOutputInput& input);

private:
    TerminalAutomating& automation_;
    TerminalSessionService& sessions_;
    SessionPermissionService& permissions_;
};

} // namespace corvane
