/*
 * Reads, writes and removes the freedesktop autostart entry that starts the application at login.
 * The entry's path comes from XDG_CONFIG_HOME or HOME, and its program is the one in the installed
 * application folder or else the running program. Writing builds the text in contents, quoting the
 * program with quotedExecArgument. Reading parses the "[Desktop Entry]" group with
 * desktopEntryKeys and undoes value escapes, then execProgram recovers the program, which must
 * still be executable. Failures while looking at or reading the file are logged and count as not
 * enabled; failures while writing or removing are left to the caller.
 */
#include "settings/autostart_entry.hpp"

#include "kit/caught_failure_log.hpp"
#include "platform/application_folder.hpp"
#include "platform/files.hpp"
#include "platform/platform_error.hpp"
#include "settings/mcp_connection_configuration.hpp"

#include <QCoreApplication>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>

namespace corvane {

namespace {

// Upper limit on the size of a file isEnabled will read; a larger file is taken as not being the
// entry at all.
constexpr std::uintmax_t maximumEntryBytes = 64 * 1024;
// Serves both as the header that contents writes and as the exact trimmed line desktopEntryKeys
// must see to enter the group.
const std::string desktopEntryGroup = "[Desktop Entry]";

// Strips spaces and tabs from both ends and a trailing carriage return, so lines from files with
// CRLF endings compare as if they ended in plain newlines.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

/// Undoes the escapes of a desktop-entry string value (\s, \n, \t, \r, \\).
std::string unescapedValue(std::string_view value) {
    std::string result;
    for (std::size_t index = 0; index < value.size(); ++index) {
        // A backslash as the very last character has nothing to escape and is kept, so "a\" stays
        // "a\".
        if (value[index] != '\\' || index + 1 == value.size()) {
            result += value[index];
            continue;
        }
        switch (const char next = value[++index]) {
        case 's':
            result += ' ';
            break;
        case 'n':
            result += '\n';
            break;
        case 't':
            result += '\t';
            break;
        case 'r':
            result += '\r';
            break;
        case '\\':
            result += '\\';
            break;
        // An unknown escape keeps both characters: "\x" stays "\x".
        default:
            result += '\\';
            result += next;
        }
    }
    return result;
}

/// The keys of the "[Desktop Entry]" group; no value when the text has no such group.
std::optional<std::map<std::string, std::string>> desktopEntryKeys(const std::string& text) {
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    bool sawGroup = false;
    std::size_t start = 0;
    // The "<=" lets the loop also visit the text after the last newline; a text ending in '\n'
    // yields one final empty line, which is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line = trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Any section header ends the group, and only an exact "[Desktop Entry]" enters it;
        // sawGroup remembers the group even when it holds no keys.
        if (line.front() == '[') {
            inGroup = line == desktopEntryGroup;
            sawGroup = sawGroup || inGroup;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos) {
            continue;
        }
        // emplace keeps the first value of a repeated key; "Name=" maps Name to an empty string.
        keys.emplace(std::string(trimmed(line.substr(0, equals))),
                     unescapedValue(trimmed(line.substr(equals + 1))));
    }
    if (!sawGroup) {
        return std::nullopt;
    }
    return keys;
}

// Any exception from fileStatus is logged and read as no folder, so applicationProgram falls back
// to the running program.
bool isFolder(const std::filesystem::path& path) {
    try {
        const std::optional<FileStatus> status = fileStatus(path);
        return status && status->type == FileType::folder;
    } catch (...) {
        logCaughtFailure("looking for the installed application at " + path.string());
        return false;
    }
}

/// An absolute program must exist there; a bare name is looked for on PATH.
bool namesExistingExecutable(const std::string& program) {
    if (program.empty()) {
        return false;
    }
    // An absolute path is checked directly; a relative path containing a slash is not resolved and
    // counts as missing.
    if (program.front() == '/') {
        return isExecutableFile(program);
    }
    if (program.find('/') != std::string::npos) {
        return false;
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    // Walks PATH one colon-separated folder at a time; an empty entry, as in "a::b", is skipped
    // rather than taken as the current folder. With PATH unset, no bare name is found.
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (!folder.empty() && isExecutableFile(std::filesystem::path(folder) / program)) {
            return true;
        }
        folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
    }
    return false;
}

} // namespace

std::filesystem::path AutostartEntry::defaultPath(const Environment& environment) {
    std::filesystem::path config;
    // XDG_CONFIG_HOME is used only when absolute. With neither variable set, config stays empty
    // and the result is the relative path "autostart/" followed by fileName.
    if (auto found = environment.find("XDG_CONFIG_HOME");
        found != environment.end() && !found->second.empty() && found->second.front() == '/') {
        config = found->second;
    } else if (auto home = environment.find("HOME"); home != environment.end()) {
        config = std::filesystem::path(home->second) / ".config";
    }
    return config / "autostart" / fileName;
}

std::filesystem::path AutostartEntry::applicationProgram() {
    const QString installed = MCPConnectionConfiguration::installedBundlePath();
    if (isFolder(installed.toStdString())) {
        return applicationProgramPath(installed.toStdString());
    }
    return QCoreApplication::applicationFilePath().toStdString();
}

AutostartEntry::AutostartEntry(std::filesystem::path path, std::filesystem::path program)
    : path_(std::move(path)), program_(std::move(program)) {}

// Exec is the only line that varies; since quotedExecArgument throws on control characters,
// contents can throw too.
std::string AutostartEntry::contents() const {
    return desktopEntryGroup +
           "\n"
           "Type=Application\n"
           "Name=Corvane\n"
           "Exec=" +
           quotedExecArgument(program_.string()) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartEntry::isEnabled() const {
    // No entry, or one that cannot be ours (anything but a file, a file larger than any entry): not
    // enabled, and nothing to report.
    try {
        const std::optional<FileStatus> status = fileStatus(path_);
        if (!status || status->type != FileType::regular || status->size > maximumEntryBytes) {
            return false;
        }
    } catch (...) {
        logCaughtFailure("looking at the login item " + path_.string());
        return false;
    }
    std::string text;
    try {
        text = readWholeFile(path_);
    } catch (...) {
        logCaughtFailure("reading the login item " + path_.string());
        return false;
    }
    const auto keys = desktopEntryKeys(text);
    if (!keys) {
        return false;
    }
    // A missing key reads as empty, so only the exact values "true" and "false" below turn the
    // entry off.
    const auto value = [&](const std::string& key) {
        const auto found = keys->find(key);
        return found == keys->end() ? std::string() : found->second;
    };
    if (value("Hidden") == "true" || value("X-GNOME-Autostart-enabled") == "false") {
        return false;
    }
    // An entry whose program has since been moved or deleted reads as not enabled.
    return namesExistingExecutable(execProgram(value("Exec")));
}

void AutostartEntry::registerEntry() const {
    // The text is built before any folder is made, so a program path that cannot be quoted throws
    // before the disk is touched.
    const std::string text = contents();
    createFolders(path_.parent_path());
    writeFileAtomically(path_, text, 0644);
}

void AutostartEntry::unregisterEntry() const {
    removeFile(path_);
}

std::string quotedExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char character : argument) {
        // The unsigned cast refuses only bytes 0x00 to 0x1f and DEL; bytes from 0x80 up, as in
        // UTF-8 paths, pass through.
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) {
            throw systemCallError(EINVAL,
                                  "write a program path with a control character into the login item");
        }
        switch (character) {
        // Each gets a backslash for the quoted argument, doubled for the line's own escaping: a"b
        // is written "a\\"b", which unescapedValue reads back as "a\"b" and execProgram as a"b.
        case '"':
        case '`':
        case '$':
            quoted += "\\\\";
            quoted += character;
            break;
        case '\\':
            // Escaped once for the quoting and each backslash once more for the line.
            quoted += "\\\\\\\\";
            break;
        // '%' starts a field code in an Exec line, so it is doubled; execProgram folds "%%" back
        // to one '%'.
        case '%':
            quoted += "%%";
            break;
        default:
            quoted += character;
        }
    }
    return quoted + "\"";
}

std::string execProgram(std::string_view exec) {
    exec = trimmed(exec);
    std::string program;
    // Inside quotes a backslash takes the next character literally; a value whose quote never
    // closes names no program.
    if (!exec.empty() && exec.front() == '"') {
        std::size_t index = 1;
        for (; index < exec.size() && exec[index] != '"'; ++index) {
            if (exec[index] == '\\' && index + 1 < exec.size()) {
                ++index;
            }
            program += exec[index];
        }
        if (index == exec.size()) {
            return {}; // no closing quotation mark
        }
    } else {
        // Unquoted, the program ends at the first space or tab and takes no escapes; an empty
        // value gives an empty program, which namesExistingExecutable rejects.
        program = std::string(exec.substr(0, exec.find_first_of(" \t")));
    }
    std::string result;
    // Folds each "%%" into one '%'; a lone '%' is kept as is.
    for (std::size_t index = 0; index < program.size(); ++index) {
        result += program[index];
        if (program[index] == '%' && index + 1 < program.size() && program[index + 1] == '%') {
            ++index;
        }
    }
    return result;
}

} // namespace corvane
