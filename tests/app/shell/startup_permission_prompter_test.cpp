#include "bridge_models/unavailable_terminal_automation.hpp"
#include "shell/startup_permission_prompter.hpp"
#include "terminal_automation/apple_script_executor.hpp"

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

AppleScriptExecutorOptions terminalRunning() {
    AppleScriptExecutorOptions options;
    options.terminalRunning = [] { return true; };
    return options;
}

std::vector<std::string> askedHandlers(AppleScriptExecutor& executor) {
    std::vector<std::string> names;
    for (const TerminalTabSnapshot& tab : executor.listSessions()) {
        names.push_back(tab.title);
    }
    return names;
}

TEST(StartupPermissionPrompterTest, PermissionsThisDesktopLacksReportGranted) {
    const StartupPermissionPrompter prompter;
    EXPECT_TRUE(prompter.requestAccessibility());
    EXPECT_TRUE(prompter.requestScreenCapture());
}

TEST(StartupPermissionPrompterTest, TheAutomationRequestsCallTheScriptsConsentHandlersOnce) {
    AppleScriptExecutor executor(recordingScript, terminalRunning());
    const StartupPermissionPrompter prompter;
    prompter.requestTerminalAutomation(executor);
    EXPECT_EQ(askedHandlers(executor), std::vector<std::string>{"bridgeStatus"});
    prompter.requestSystemEventsAutomation(executor);
    EXPECT_EQ(askedHandlers(executor), (std::vector<std::string>{"bridgeStatus", "systemEventsStatus"}));
}

TEST(StartupPermissionPrompterTest, AFailingConsentHandlerIsDropped) {
    AppleScriptExecutor executor(R"lua(
function bridgeStatus() error("not allowed") end
function systemEventsStatus() error("not allowed") end
)lua",
                                 terminalRunning());
    const StartupPermissionPrompter prompter;
    EXPECT_NO_THROW(prompter.requestTerminalAutomation(executor));
    EXPECT_NO_THROW(prompter.requestSystemEventsAutomation(executor));
}

TEST(StartupPermissionPrompterTest, OtherAdaptersAreNotAsked) {
    UnavailableTerminalAutomation unavailable;
    const StartupPermissionPrompter prompter;
    EXPECT_NO_THROW(prompter.requestTerminalAutomation(unavailable));
    EXPECT_NO_THROW(prompter.requestSystemEventsAutomation(unavailable));
}

TEST(StartupPermissionPrompterTest, ReplacementRequestsAreUsed) {
    std::vector<std::string> calls;
    const StartupPermissionPrompter prompter(
        [&] {
            calls.push_back("accessibility");
            return false;
        },
        nullptr, [&](TerminalAutomating&) { calls.push_back("terminal"); });
    UnavailableTerminalAutomation unavailable;
    EXPECT_FALSE(prompter.requestAccessibility());
    EXPECT_TRUE(prompter.requestScreenCapture()); // the default
    prompter.requestTerminalAutomation(unavailable);
    EXPECT_EQ(calls, (std::vector<std::string>{"accessibility", "terminal"}));
}

} // namespace
} // namespace corvane
