/*
 * Builds the read-only MCP page from one configuration. The path and both snippets are computed
 * once, when the view is built, and go into two sections, each with a row of copy buttons above a
 * code block. The OpenClaw section shows the command lines, and its second button copies the JSON
 * form. Nothing is connected to later changes, so a different configuration needs a new view.
 */
#include "settings/mcp_connection_settings_view.hpp"

#include "kit/page_style.hpp"
#include "kit/selectable_text.hpp"
#include "settings/settings_components.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Both widgets are centred vertically, and the trailing stretch keeps them together at the leading
// edge instead of spreading them across the column.
QHBoxLayout* buttonRow(QWidget* first, QWidget* second) {
    auto* row = new QHBoxLayout;
    row->addWidget(first, 0, Qt::AlignVCenter);
    row->addWidget(second, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return row;
}

} // namespace

MCPConnectionSettingsView::MCPConnectionSettingsView(MCPConnectionConfiguration configuration,
                                                     QWidget* parent)
    : QWidget(parent), configuration_(std::move(configuration)) {
    setObjectName(QStringLiteral("mcpConnectionSettings"));
    auto* page = new SettingsPage;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);

    // A reference into configuration_, which lives as long as the view. Each copy button takes its
    // own QString, so the buttons do not depend on it.
    const QString& path = configuration_.helperPath;
    // Each snippet is built once, so the code block and its copy button hold exactly the same
    // text.
    const QString stdioConfiguration = configuration_.localStdioServerConfiguration();
    const QString commandLines = configuration_.openClawCommandLines();

    auto* local = new SettingsSectionBlock(QStringLiteral("Local stdio server"));
    auto* helper = new QWidget;
    auto* helperColumn = new QVBoxLayout(helper);
    helperColumn->setContentsMargins(0, 0, 0, 0);
    helperColumn->setSpacing(4);
    auto* helperLabel = new QLabel(tr("Helper"));
    QFont subheadline = helperLabel->font();
    // The label is set at 85% of its default point size, so a 13 pt body gives about 11 pt.
    subheadline.setPointSizeF(subheadline.pointSizeF() * 0.85);
    helperLabel->setFont(subheadline);
    makeSecondary(helperLabel);
    helperColumn->addWidget(helperLabel);
    auto* helperPath = new SelectableText(path);
    helperPath->setObjectName(QStringLiteral("helperPath"));
    helperPath->setWordWrap(true);
    // codeFont gives the monospaced face at 0.92 of this widget's size, the same face the code
    // blocks use.
    helperPath->setFont(codeFont(helperPath->font()));
    helperColumn->addWidget(helperPath);
    local->addWidget(helper);
    local->addLayout(
        buttonRow(new SettingsCopyButton(QStringLiteral("Copy helper path"), path),
                  new SettingsCopyButton(QStringLiteral("Copy configuration"), stdioConfiguration)));
    // The block's height follows the number of lines in the snippet, with a floor of the block's
    // minimum height.
    local->addWidget(new SettingsCodeBlock(stdioConfiguration));
    local->addWidget(new SettingsCaption(QStringLiteral(
        "This configuration assumes Corvane.app is installed in /Applications. No URL, port, or network "
        "authentication is used.")));
    page->addWidget(local);
    page->addDivider();

    auto* openClaw = new SettingsSectionBlock(QStringLiteral("OpenClaw"));
    openClaw->addWidget(new SettingsCaption(QStringLiteral(
        "OpenClaw CLI can save the same MCP server definition and probe it without editing JSON by "
        "hand.")));
    // The JSON form is only copied, never shown.
    openClaw->addLayout(buttonRow(new SettingsCopyButton(QStringLiteral("Copy OpenClaw CLI"), commandLines),
                                  new SettingsCopyButton(QStringLiteral("Copy OpenClaw JSON"),
                                                         configuration_.openClawConfiguration())));
    // Only the command lines are shown here.
    openClaw->addWidget(new SettingsCodeBlock(commandLines));
    page->addWidget(openClaw);
}

} // namespace corvane
