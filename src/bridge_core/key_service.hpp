#pragma once

#include "bridge_core/send_service.hpp"

namespace corvane {

class CallBound;
struct KeyPayload;
struct SendKeyInput;

/// Presses one special key a number of times in a registered session, after the same checks as the
/// command service.
class KeyService : public SendService {
public:
    using SendService::SendService;

    /// The repetition is the adapter's: it is called once.
    KeyPayload send(const CallBound& call, const SendKeyInput& input);
};

} // namespace corvane
