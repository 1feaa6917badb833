#pragma once

#include <QString>

namespace corvane {

/// Where MCP clients are told to find the relay, and the configuration snippets built from it. Both
/// the MCP connection settings page and the Help page show these snippets.
struct MCPConnectionConfiguration {
    /// Absolute path of the relay program an MCP client is to start.
    QString helperPath;

    /// The installed application folder, "/Applications/Corvane.app".
    static const QString& installedBundlePath();

    /// The configuration with the relay inside the given application folder.
    static MCPConnectionConfiguration inApplicationFolder(const QString& folder);
    /// The configuration with the relay beside the running application: the installed relay when
    /// this copy runs from the installed folder, the build's own relay when it runs from a build.
    static MCPConnectionConfiguration runningCopy();

    /// A JSON object registering the server "terminal" under "mcpServers".
    QString localStdioServerConfiguration() const;
    /// The same server under "mcp", then "servers".
    QString openClawConfiguration() const;
    /// The command line registering the server, then the one probing it.
    QString openClawCommandLines() const;
};

} // namespace corvane
