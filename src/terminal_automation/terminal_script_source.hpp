#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

/// The text of the terminal script resource in the application's resource bundle, read once per
/// process; empty when it is missing, unreadable or not UTF-8.
const std::string& bundledScriptSource();
/// The text of the script at `path`, by the same rules.
std::string scriptSource(const std::filesystem::path& path);
/// The text of the first candidate that reads as UTF-8 text; empty when none does.
std::string firstScriptSource(const std::vector<std::filesystem::path>& candidates);
/// Where the script resource is looked for, first match first.
std::vector<std::filesystem::path> bundledScriptCandidates();

} // namespace corvane
