#pragma once

#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/session_permission_service.hpp"
#include "bridge_core/session_registry.hpp"
#include "bridge_core/terminal_session_service.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_validation_error.hpp"
#include "bridge_models/uuid.hpp"
#include "support/call_bounds.hpp"
#include "support/fake_terminal_automation.hpp"
#include "support/temporary_folder.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace corvane::testing {

using Operation = FakeTerminalAutomation::Operation;

inline Date at(std::int64_t seconds) {
    return Date{} + std::chrono::seconds(seconds);
}

inline TerminalTabSnapshot tab(std::string tty, std::int64_t windowId, std::int64_t windowIndex = 1,
                               std::int64_t tabIndex = 1, std::string title = "zsh", bool busy = false,
                               bool selected = false) {
    return TerminalTabSnapshot(std::move(tty), windowId, windowIndex, tabIndex, std::move(title), busy,
                               selected);
}

/// The StructuredError that `work` throws; fails the test when it throws nothing or something else.
template <class Work> StructuredError thrownError(Work&& work) {
    try {
        work();
    } catch (const StructuredError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "expected a StructuredError, caught: " << other.what();
        return {};
    }
    ADD_FAILURE() << "expected a StructuredError, nothing was thrown";
    return {};
}

/// The message of the ToolValidationError that `work` throws.
template <class Work> std::string validationMessage(Work&& work) {
    try {
        work();
    } catch (const ToolValidationError& error) {
        return error.message();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "expected a ToolValidationError, caught: " << other.what();
        return {};
    }
    ADD_FAILURE() << "expected a ToolValidationError, nothing was thrown";
    return {};
}

/// The shared parts every session-bound service is built over: a fake terminal, the registry, the
/// session and permission services, the pause switch and a settings store in a temporary folder.
class ServiceFixture : public ::testing::Test {
protected:
    ServiceFixture()
        : registry(UUID::random(), [this] { return clock; }),
          sessions(terminal, registry, SessionPolicy::safe), permissions(registry),
          settingsStore(folder / "settings.json", [this] { return clock; }) {}

    /// Lists the terminal's tabs through the session service and returns the session of `tty`.
    TerminalSession registered(const std::string& tty) {
        for (const auto& session : sessions.list(testing::patientCall(), ListSessionsInput(true, true))) {
            if (session.tty == tty) {
                return session;
            }
        }
        ADD_FAILURE() << "no session for " << tty;
        return {};
    }

    /// Registers the terminal's tabs and gives the session of `tty` the permission.
    TerminalSession registered(const std::string& tty, SessionPermission permission) {
        return permissions.set(permission, registered(tty).sessionId);
    }

    void allowBusyInput(bool allow) {
        auto settings = settingsStore.current();
        settings.allowBusySessionInput = allow;
        settingsStore.save(settings);
    }

    TemporaryFolder folder;
    Date clock = at(1'000'000);
    FakeTerminalAutomation terminal;
    SessionRegistry registry;
    TerminalSessionService sessions;
    SessionPermissionService permissions;
    BridgeOperationState operationState;
    PrivacySettingsStore settingsStore;
};

} // namespace corvane::testing
