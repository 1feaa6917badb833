#include "settings/mcp_connection_configuration.hpp"

#include "platform/application_folder.hpp"

namespace corvane {

namespace {

/// The path as a JSON string's content.
QString jsonStringContent(const QString& path) {
    QString escaped;
    escaped.reserve(path.size());
    for (const QChar character : path) {
        if (character == u'"' || character == u'\\') {
            escaped += u'\\';
            escaped += character;
        } else if (character.unicode() < 0x20) {
            escaped += QStringLiteral("\\u%1").arg(character.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            escaped += character;
        }
    }
    return escaped;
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
    return QStringLiteral("{\n  \"mcpServers\": {\n    \"terminal\": {\n      \"command\": \"") +
           jsonStringContent(helperPath) + QStringLiteral("\"\n    }\n  }\n}");
}

QString MCPConnectionConfiguration::openClawConfiguration() const {
    return QStringLiteral(
               "{\n  \"mcp\": {\n    \"servers\": {\n      \"terminal\": {\n        \"command\": \"") +
           jsonStringContent(helperPath) + QStringLiteral("\"\n      }\n    }\n  }\n}");
}

QString MCPConnectionConfiguration::openClawCommandLines() const {
    return QStringLiteral("openclaw mcp add terminal --command \"") + doubleQuotedShellContent(helperPath) +
           QStringLiteral("\"\nopenclaw mcp doctor terminal --probe");
}

} // namespace corvane
