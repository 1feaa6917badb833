#include "terminal_automation/terminal_script_source.hpp"

#include "platform/application_folder.hpp"
#include "platform/files.hpp"
#include "platform/platform_error.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <optional>

namespace corvane {

namespace {

/// The file's text; no value when it is not a regular file, cannot be read or is not UTF-8 (the caller
/// goes on to the next candidate, or to no script at all).
std::optional<std::string> readScript(const std::filesystem::path& path) {
    std::string text;
    try {
        text = readWholeFile(path);
    } catch (const PlatformError&) {
        return std::nullopt;
    }
    if (!isWellFormedUTF8(text)) {
        return std::nullopt;
    }
    return text;
}

/// The script whose main chunk is `main`, read from `path`, with its modules.
ScriptSource withModules(const std::filesystem::path& path, std::string main) {
    std::vector<std::pair<std::string, std::string>> modules;
    for (const std::filesystem::path& entry : folderEntries(path.parent_path() / path.stem())) {
        if (entry.extension() != ".lua")
            continue;
        if (std::optional<std::string> text = readScript(entry))
            modules.emplace_back(entry.stem().string(), std::move(*text));
    }
    std::sort(modules.begin(), modules.end());
    return ScriptSource(std::move(main), std::move(modules));
}

} // namespace

std::vector<std::filesystem::path> bundledScriptCandidates() {
    const std::filesystem::path bundle = runningApplicationFolder();
    const std::filesystem::path resource =
        std::filesystem::path("Corvane_TerminalAutomation.bundle") / "TerminalBridge.lua";
    return {resourcesFolder(bundle) / resource, bundle / resource};
}

ScriptSource scriptSource(const std::filesystem::path& path) {
    return firstScriptSource({path});
}

ScriptSource firstScriptSource(const std::vector<std::filesystem::path>& candidates) {
    for (const std::filesystem::path& candidate : candidates) {
        if (std::optional<std::string> text = readScript(candidate)) {
            return withModules(candidate, std::move(*text));
        }
    }
    return ScriptSource("");
}

const ScriptSource& bundledScriptSource() {
    static const ScriptSource source = firstScriptSource(bundledScriptCandidates());
    return source;
}

} // namespace corvane
