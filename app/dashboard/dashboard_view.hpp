#pragma once

#include "kit/app_model_interface.hpp"

#include <QWidget>
#include <map>
#include <optional>

class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {

/// The dashboard: the bridge's published status, the pause switch and a refresh. It keeps no state of
/// its own and redraws whenever the model publishes the status.
class DashboardView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardView(AppModelInterface& model, QWidget* parent = nullptr);

private:
    /// Adds a row and gives back its icon.
    QLabel* addStatusRow(QVBoxLayout* layout, const QString& title, const char* symbol);
    void redraw();

    AppModelInterface& model_;
    std::map<QString, QLabel*> values_;
    QLabel* mcpIcon_ = nullptr;
    /// The MCP state the row's symbol was last drawn for: the poll redraws every second.
    std::optional<bool> mcpIconActive_;
    QPushButton* pauseButton_ = nullptr;
    QLabel* automationNote_ = nullptr;
    QGroupBox* recentError_ = nullptr;
    QLabel* errorMessage_ = nullptr;
    QLabel* errorSuggestion_ = nullptr;
};

} // namespace corvane
