#pragma once

#include "bridge_models/clock.hpp"

namespace corvane {

class CallBound;
struct CapturePayload;
class SessionPermissionService;
struct SessionTargetInput;
class TerminalAutomating;
class TerminalSessionService;

/// Captures a registered session's window as a PNG file. A read: it ignores the pause and accepts
/// read-only sessions. Holds no state of its own.
class CaptureService {
public:
    CaptureService(TerminalAutomating& automation, TerminalSessionService& sessions,
                   SessionPermissionService& permissions, Clock now);

    /// Any failure of the adapter's capture itself becomes "SCREEN_CAPTURE_UNAVAILABLE", but that of a
    /// call that ended before it captured, which passes unchanged; `capturedAt` is read after the capture
    /// returned. The file is not opened or checked.
    CapturePayload capture(const CallBound& call, const SessionTargetInput& input);

private:
    TerminalAutomating& automation_;
    TerminalSessionService& sessions_;
    SessionPermissionService& permissions_;
    Clock now_;
};

} // namespace corvane
