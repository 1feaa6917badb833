#pragma once

#include "help/help_copy.hpp"
#include "help/help_language.hpp"
#include "settings/mcp_connection_configuration.hpp"

#include <QWidget>

class QScrollArea;

namespace corvane {

/// The text of an example tool call: the tool's name and its arguments, indented one level.
QString toolCallExampleText(const QString& tool, const QString& arguments);

/// The Help page: a guide to installing, permitting and registering the relay, with example tool
/// calls, in English or Korean. The language is the page's own state; it starts at the system
/// default each time a page is made and is saved nowhere.
class HelpView : public QWidget {
    Q_OBJECT
public:
    explicit HelpView(MCPConnectionConfiguration connection, QWidget* parent = nullptr);

    const MCPConnectionConfiguration& connection() const { return connection_; }
    HelpLanguage language() const { return language_; }

    /// Redraws every text of the page in that language.
    void setLanguage(HelpLanguage language);

private:
    void redraw();
    QWidget* buildContent(const HelpCopy& copy);

    MCPConnectionConfiguration connection_;
    HelpLanguage language_;
    QScrollArea* scroll_ = nullptr;
};

} // namespace corvane
