#include "settings/mcp_connection_configuration.hpp"

#include "bridge_models/json_coding.hpp"
#include "platform/application_folder.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

namespace corvane {

namespace {

/// A configuration file's text that sets "command" to `command` in the object that `keys` lead to,
/// indented two spaces a level.
QString commandConfiguration(std::initializer_list<std::string_view> keys, const QString& command) {
    std::string text;
    JSONTextWriter writer(text, DateForm::secondsSinceReferenceDate, 2);
    for (const std::string_view key : keys) {
        writer.beginObject();
        writer.key(key);
    }
    writer.beginObject();
    writer.key("command");
    writer.string(command.toStdString());
    writer.endObject();
    for (std::size_t level = 0; level < keys.size(); ++level) {
        writer.endObject();
    }
    return QString::fromStdString(text);
}

/// The path as the content of a shell's double-quoted word.
QString doubleQuotedShellContent(const QString& path) {
    QString escaped;
    escaped.reserve(path.size());
    for (const QChar character : path) {
        if (character == u'"' || character == u'\\' || character == u'$' || character == u'`') {
            escaped += u'\\';
        }
        escaped += character;
    }
    return escaped;
}

} // namespace

const QString& MCPConnectionConfiguration::installedBundlePath() {
    static const QString path = QStringLiteral("/Applications/Corvane.app");
    return path;
}

MCPConnectionConfiguration MCPConnectionConfiguration::inApplicationFolder(const QString& folder) {
    return {QString::fromStdString(helperProgramPath(folder.toStdString(), "corvane-relay").string())};
}

MCPConnectionConfiguration MCPConnectionConfiguration::runningCopy() {
    const std::filesystem::path folder = runningApplicationFolder();
    return inApplicationFolder(folder.empty() ? installedBundlePath()
                                              : QString::fromStdString(folder.string()));
}

// A build folder may hold characters that JSON or a shell give a meaning to: the path is escaped for
// the text it goes into, and is left as it is when it holds none.
QString MCPConnectionConfiguration::localStdioServerConfiguration() const {
    return commandConfiguration({"mcpServers", "terminal"}, helperPath);
}

QString MCPConnectionConfiguration::openClawConfiguration() const {
    return commandConfiguration({"mcp", "servers", "terminal"}, helperPath);
}

QString MCPConnectionConfiguration::openClawCommandLines() const {
    return QStringLiteral("openclaw mcp add terminal --command \"") + doubleQuotedShellContent(helperPath) +
           QStringLiteral("\"\nopenclaw mcp doctor terminal --probe");
}

} // namespace corvane
