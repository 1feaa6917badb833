#pragma once

#include "terminal_automation/lua_host.hpp"

#include <filesystem>
#include <vector>

namespace corvane {

/// The terminal script resource in the application's resource bundle, read once per process; an empty
/// main chunk without modules when it is missing, unreadable or not UTF-8.
const ScriptSource& bundledScriptSource();
/// The script whose main chunk is the file at `path`, by the same rules, with its modules: every ".lua"
/// file of the folder beside it named after it (for "TerminalBridge.lua", "TerminalBridge/"), each
/// under its name without the extension; a module that cannot be read as UTF-8 text is left out.
ScriptSource scriptSource(const std::filesystem::path& path);
/// The script of the first candidate whose main chunk reads as UTF-8 text; empty when none does.
ScriptSource firstScriptSource(const std::vector<std::filesystem::path>& candidates);
/// Where the script resource's main chunk is looked for, first match first.
std::vector<std::filesystem::path> bundledScriptCandidates();

} // namespace corvane
