#include "terminal_automation/terminal_script_source.hpp"

#include "platform/application_folder.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>

namespace corvane {

namespace {

/// The file's text; no value when it cannot be read or is not UTF-8.
std::optional<std::string> readScript(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    // Close-on-exec, as every descriptor of ours: another thread may start a program meanwhile.
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, count);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || !isWellFormedUTF8(text)) {
        return std::nullopt;
    }
    return text;
}

/// The script whose main chunk is `main`, read from `path`, with its modules.
ScriptSource withModules(const std::filesystem::path& path, std::string main) {
    std::vector<std::pair<std::string, std::string>> modules;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(path.parent_path() / path.stem(), error), end;
         !error && entry != end; entry.increment(error)) {
        if (entry->path().extension() != ".lua")
            continue;
        if (std::optional<std::string> text = readScript(entry->path()))
            modules.emplace_back(entry->path().stem().string(), std::move(*text));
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
