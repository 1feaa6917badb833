#include "settings/mcp_connection_configuration.hpp"

#include <QDir>

namespace corvane {

const QString& MCPConnectionConfiguration::installedBundlePath() {
    static const QString path = QStringLiteral("/Applications/Corvane.app");
    return path;
}

MCPConnectionConfiguration MCPConnectionConfiguration::installed() {
    return {QDir(installedBundlePath()).filePath(QStringLiteral("Contents/Helpers/corvane-relay"))};
}

// The helper path goes in unescaped: the fixed path holds nothing that JSON or a shell would need
// escaped, and the snippets must read exactly as shown.
QString MCPConnectionConfiguration::localStdioServerConfiguration() const {
    return QStringLiteral("{\n  \"mcpServers\": {\n    \"terminal\": {\n      \"command\": \"") + helperPath +
           QStringLiteral("\"\n    }\n  }\n}");
}

QString MCPConnectionConfiguration::openClawConfiguration() const {
    return QStringLiteral(
               "{\n  \"mcp\": {\n    \"servers\": {\n      \"terminal\": {\n        \"command\": \"") +
           helperPath + QStringLiteral("\"\n      }\n    }\n  }\n}");
}

QString MCPConnectionConfiguration::openClawCommandLines() const {
    return QStringLiteral("openclaw mcp add terminal --command \"") + helperPath +
           QStringLiteral("\"\nopenclaw mcp doctor terminal --probe");
}

} // namespace corvane
