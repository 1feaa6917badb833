#pragma once

// The field table of a registered session. Its JSON coding (terminal_session.cpp) and its equality
// (record_equality.cpp, which needs ICU) both read it.

#include "bridge_models/record_fields.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/terminal_tab_snapshot_fields.hpp"

namespace corvane {

template <> struct RecordFields<TerminalSession> {
    static constexpr const char* name = "TerminalSession";
    static constexpr auto fields = std::tuple_cat(
        std::tuple{
            field("sessionId", &TerminalSession::sessionId),
            field("registryGeneration", &TerminalSession::registryGeneration),
        },
        terminalTabFields<TerminalSession>(),
        std::tuple{
            field("validity", &TerminalSession::validity),
            field("permission", &TerminalSession::permission),
            field("bridgeCreated", &TerminalSession::bridgeCreated),
            field("firstSeenAt", &TerminalSession::firstSeenAt),
            field("lastSeenAt", &TerminalSession::lastSeenAt),
            field("lastRequestAt", &TerminalSession::lastRequestAt),
        });
};

} // namespace corvane
