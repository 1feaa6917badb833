/*
 * Tests the startup permission prompter: its defaults, how the two automation requests reach a
 * script's consent handlers through an AutomationConsent, that handler errors are logged instead
 * of thrown, and that callables given to the constructor replace single requests. The recording
 * script makes its own calls visible: each consent handler appends its name to a Lua table, and
 * listSessions turns that table into tabs whose titles askedHandlers reads back.
 */
#include "shell/startup_permission_prompter.hpp"
#include "support/call_bounds.hpp"
#include "support/captured_log.hpp"
#include "terminal_automation/lua_script_executor.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A terminal script that remembers which consent handlers were called and lists them as tabs.
constexpr const char* recordingScript = R"lua(
asked = {}
function bridgeStatus() table.insert(asked, "bridgeStatus"); return { true, 0 } end
function systemEventsStatus() table.insert(asked, "systemEventsStatus"); return {} end
function listSessions()
    local tabs = {}
    for index, name in ipairs(asked) do
        table.insert(tabs, { "/dev/pts/" .. index, index, index, 1, name, false, false })
    end
    return tabs
end
)lua";

// Returns the handler names in call order, because tab n carries the nth recorded name as its
// title. After only the terminal request the result is {"bridgeStatus"}.
std::vector<std::string> askedHandlers(LuaScriptExecutor& executor) {
    std::vector<std::string> names;
    for (const TerminalTabSnapshot& tab : executor.listSessions(testing::patientCall())) {
        names.push_back(tab.title);
    }
    return names;
}

TEST(StartupPermissionPrompterTest, PermissionsThisDesktopLacksReportGranted) {
    const StartupPermissionPrompter prompter;
    EXPECT_TRUE(prompter.requestAccessibility());
    EXPECT_TRUE(prompter.requestScreenCapture());
}

// Both requests share one executor, so the second check expects the earlier name followed by the
// new one. That also shows the first handler was not called a second time.
TEST(StartupPermissionPrompterTest, TheAutomationRequestsCallTheScriptsConsentHandlersOnce) {
    auto executor = std::make_shared<LuaScriptExecutor>(recordingScript, currentDate);
    const AutomationConsent consent = AutomationConsent::ofScript(executor);
    const StartupPermissionPrompter prompter;
    prompter.requestTerminalAutomation(consent);
    EXPECT_EQ(askedHandlers(*executor), std::vector<std::string>{"bridgeStatus"});
    prompter.requestSystemEventsAutomation(consent);
    EXPECT_EQ(askedHandlers(*executor), (std::vector<std::string>{"bridgeStatus", "systemEventsStatus"}));
}

// Each handler raises a Lua error. The requests must absorb it and leave exactly one log line for
// each request.
TEST(StartupPermissionPrompterTest, AFailingConsentHandlerIsLoggedAndDropped) {
    const testing::CapturedLog log;
    auto executor = std::make_shared<LuaScriptExecutor>(R"lua(
function bridgeStatus() error("not allowed") end
function systemEventsStatus() error("not allowed") end
)lua",
                                                        currentDate);
    const AutomationConsent consent = AutomationConsent::ofScript(executor);
    const StartupPermissionPrompter prompter;
    EXPECT_NO_THROW(prompter.requestTerminalAutomation(consent));
    EXPECT_NO_THROW(prompter.requestSystemEventsAutomation(consent));
    EXPECT_EQ(log.linesContaining("asking for consent to control the terminal failed"), 1) << log.text();
    EXPECT_EQ(log.linesContaining("asking for consent to control System Events failed"), 1) << log.text();
}

// A default-constructed AutomationConsent carries no script, and both requests must still return
// without throwing.
TEST(StartupPermissionPrompterTest, WithoutConsentHandlersNothingIsAsked) {
    const StartupPermissionPrompter prompter;
    EXPECT_NO_THROW(prompter.requestTerminalAutomation(AutomationConsent()));
    EXPECT_NO_THROW(prompter.requestSystemEventsAutomation(AutomationConsent()));
}

// The constructor takes accessibility, screen-capture and terminal replacements in that order. The
// nullptr in the middle keeps the default screen-capture request, and the recorded calls show that
// only the two replacements ran.
TEST(StartupPermissionPrompterTest, ReplacementRequestsAreUsed) {
    std::vector<std::string> calls;
    const StartupPermissionPrompter prompter(
        [&] {
            calls.push_back("accessibility");
            return false;
        },
        nullptr, [&](const AutomationConsent&) { calls.push_back("terminal"); });
    EXPECT_FALSE(prompter.requestAccessibility());
    EXPECT_TRUE(prompter.requestScreenCapture()); // the default
    prompter.requestTerminalAutomation(AutomationConsent());
    EXPECT_EQ(calls, (std::vector<std::string>{"accessibility", "terminal"}));
}

} // namespace
} // namespace corvane
