/*
 * Tests the terminal automation interface. It checks the adapter used when no terminal automation
 * is present, which reports the terminal as not running and fails every operation. It checks the
 * default key sending that TerminalAutomating provides to adapters that do not override it, the
 * equality of runtime statuses, and the text PlatformError gives from what().
 */
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_automating.hpp"
#include "bridge_models/terminal_key.hpp"
#include "bridge_models/terminal_output.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"
#include "bridge_models/unavailable_terminal_automation.hpp"
#include "platform/platform_error.hpp"
#include "support/call_bounds.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane {
namespace {

// Runs the call and expects a PlatformError equal in domain, code and description. A call that
// returns normally fails the test. Any other exception type is not caught here and escapes to
// gtest, which also fails the test.
void expectPlatformError(const std::function<void()>& call, const char* domain, std::int64_t code,
                         std::optional<std::string> description) {
    try {
        call();
        ADD_FAILURE() << "the call did not fail";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error, PlatformError(domain, code, description));
    }
}

TEST(UnavailableTerminalAutomationTest, ReportsTheTerminalAsNotRunning) {
    UnavailableTerminalAutomation automation;
    // Not running, with a zero count and unknown automation permission.
    EXPECT_EQ(automation.status(), TerminalRuntimeStatus(false, 0, AutomationPermission::unknown));
}

/// A tab as a lookup would have found it, for the adapters here that find none.
const FoundTab foundTab{TerminalTabSnapshot("/dev/ttys001", 1, 1, 1, "", false, true)};

TEST(UnavailableTerminalAutomationTest, EveryOtherOperationFailsWithTheGeneralScriptError) {
    UnavailableTerminalAutomation automation;
    TerminalAutomating& adapter = automation;
    // Covers each operation, including both values of the trailing flag of sendCommand and
    // sendKey.
    const std::function<void()> calls[] = {
        [&] { adapter.listSessions(testing::patientCall()); },
        [&] { adapter.createWindow(testing::patientCall()); },
        [&] { adapter.findTabs(testing::patientCall(), "/dev/ttys001"); },
        [&] {
            adapter.sendCommand(testing::patientCall(), "ls", foundTab, true);
        },
        [&] {
            adapter.sendCommand(testing::patientCall(), "ls", foundTab, false);
        },
        [&] {
            adapter.sendKey(testing::patientCall(), TerminalKey::tab, 1,
                            foundTab, false);
        },
        [&] {
            adapter.sendKey(testing::patientCall(), TerminalKey::tab, 1,
                            foundTab, true);
        },
        [&] {
            adapter.readOutput(testing::patientCall(), OutputSource::visible, 10,
                               foundTab);
        },
        [&] {
            adapter.captureScreen(testing::patientCall(), foundTab);
        },
        [&] { adapter.focus(testing::patientCall(), foundTab); },
    };
    for (const auto& call : calls) {
        // Every call fails with the same domain and code and no description.
        expectPlatformError(call, "Corvane.Automation", -2700, std::nullopt);
    }
}

/// An adapter that brings no key sending of its own.
class CommandOnlyAutomation : public TerminalAutomating {
public:
    // sendKey is not mocked, so a call to it reaches the base class default.
    MOCK_METHOD(TerminalRuntimeStatus, status, (), (override));
    MOCK_METHOD(std::vector<TerminalTabSnapshot>, listSessions, (const CallBound&), (override));
    MOCK_METHOD(TerminalTabSnapshot, createWindow, (const CallBound&), (override));
    MOCK_METHOD(void, sendCommand,
(const CallBound&, const std::string&, const FoundTab&, bool), (override));
    MOCK_METHOD(TerminalOutput, readOutput,
(const CallBound&, OutputSource, std::int64_t, const FoundTab&), (override));
    MOCK_METHOD(TerminalScreenCapture, captureScreen, (const CallBound&, const FoundTab&), (override));
    MOCK_METHOD(void, focus, (const CallBound&, const FoundTab&), (override));
};

TEST(TerminalAutomatingTest, DefaultKeySendingIsUnsupported) {
    CommandOnlyAutomation automation;
    TerminalAutomating& adapter = automation;
    // The default fails with its own code and description, regardless of key, count or flag.
    expectPlatformError(
        [&] {
            adapter.sendKey(testing::patientCall(), TerminalKey::escape, 2,
                            foundTab, true);
        },
        "Corvane.Automation", -1708, "Special key input is not supported by this automation adapter.");
}

TEST(TerminalAutomatingTest, RuntimeStatusesDifferingInPermissionDiffer) {
    // Status equality compares the permission too, not only the running flag and the count.
    EXPECT_NE(TerminalRuntimeStatus(true, 1, AutomationPermission::granted),
              TerminalRuntimeStatus(true, 1, AutomationPermission::unknown));
}

TEST(PlatformErrorTest, DescribesItself) {
    // Without a description, what() gives domain, "error" and code. With one, it gives the
    // description followed by domain and code in parentheses.
    EXPECT_STREQ(PlatformError("Corvane.Automation", -2700).what(), "Corvane.Automation error -2700");
    EXPECT_STREQ(PlatformError("Corvane.AppleScript", -2700, "Terminal AppleScript operation failed.").what(),
                 "Terminal AppleScript operation failed. (Corvane.AppleScript -2700)");
}

} // namespace
} // namespace corvane
