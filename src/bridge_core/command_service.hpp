#pragma once

#include "bridge_core/send_service.hpp"

namespace corvane {

class CallBound;
struct CommandPayload;
struct SendCommandInput;

/// Hands a command text to a registered session after the input, session, pause, permission and busy
/// checks, in that order. Every step but the input check waits on another component or the adapter.
class CommandService : public SendService {
public:
    using SendService::SendService;

    /// Delivers the command exactly as received; `deliveredAt` is read after the adapter returned.
    CommandPayload send(const CallBound& call, const SendCommandInput& input);
};

} // namespace corvane
