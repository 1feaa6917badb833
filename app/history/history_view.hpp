#pragma once

#include "history/history_view_model.hpp"
#include "history/recent_requests_view.hpp"
#include "kit/app_model_interface.hpp"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace corvane {

/// The History page: a search field, a tool picker and Clear over the model's records, filtered and
/// newest first. Its search starts empty each time the page is built.
class HistoryView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryView(AppModelInterface& model, QWidget* parent = nullptr,
                         const RequestTimeTexts& times = RequestTimeTexts::shared());

    HistoryViewModel& viewModel() { return viewModel_; }

private:
    void confirmClear();

    AppModelInterface& model_;
    HistoryViewModel viewModel_;
    QLineEdit* search_ = nullptr;
    QComboBox* tool_ = nullptr;
    QPushButton* clear_ = nullptr;
    RecentRequestsView* list_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

} // namespace corvane
