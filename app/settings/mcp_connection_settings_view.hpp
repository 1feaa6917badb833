#pragma once

#include "settings/mcp_connection_configuration.hpp"

#include <QWidget>

namespace corvane {

/// The "MCP" settings tab: how to register the relay with an MCP client, with buttons that copy the
/// relay's path and the configuration snippets. It reads no settings and changes nothing.
class MCPConnectionSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit MCPConnectionSettingsView(MCPConnectionConfiguration configuration, QWidget* parent = nullptr);

    const MCPConnectionConfiguration& configuration() const { return configuration_; }

private:
    MCPConnectionConfiguration configuration_;
};

} // namespace corvane
