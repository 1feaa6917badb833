#pragma once

#include "shell/app_model.hpp"
#include "shell/startup_permission_prompter.hpp"
#include "terminal_automation/lua_script_executor.hpp"
#include "terminal_automation/terminal_script_source.hpp"

#include <filesystem>
#include <memory>

namespace corvane::testing {

/// The context of an application that drives tmux through the terminal script at `scriptPath`, in
/// the folders the environment names.
inline AppModelContext terminalScriptContext(const std::filesystem::path& scriptPath) {
    AppModelContext context(currentDate);
    auto executor = std::make_shared<LuaScriptExecutor>(scriptSource(scriptPath), context.clock);
    context.automation = executor;
    context.automationConsent = AutomationConsent::ofScript(executor);
    return context;
}

} // namespace corvane::testing
