/*
 * Builds the History page: a header row of search field, tool picker and Clear button, a divider,
 * and a RecentRequestsView list below. Records flow one way: the model's records go into the
 * page's own HistoryViewModel, and every changed signal from it pushes the filtered list into the
 * list view. The search field and tool picker only change the view model's query and tool, which
 * also ends in changed. Clear opens a confirmation and, on consent, asks the model to clear its
 * history.
 */
#include "history/history_view.hpp"

#include "kit/confirmation_dialog.hpp"
#include "kit/page_style.hpp"
#include "kit/symbol_icon.hpp"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

HistoryView::HistoryView(AppModelInterface& model, QWidget* parent, const RequestTimeTexts& times)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("history"));
    // Only the page's column is kept; the header, divider and list are added to it top to bottom.
    QVBoxLayout* page = pageLayout(this, tr("Request History")).column;

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    // A nested layout would take the page's spacing of none, and the controls would touch.
    header->setSpacing(controlSpacing);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setPlaceholderText(tr("Search history"));
    header->addWidget(search_, 1);

    // A fixed width keeps the picker from growing with its longest item; the search field, added
    // with stretch 1, takes the rest of the row.
    auto* toolBox = new QWidget;
    toolBox->setFixedWidth(210);
    auto* toolRow = new QHBoxLayout(toolBox);
    toolRow->setContentsMargins(0, 0, 0, 0);
    toolRow->setSpacing(controlSpacing);
    auto* toolLabel = new QLabel(tr("Tool"));
    toolLabel->setObjectName(QStringLiteral("toolLabel"));
    toolRow->addWidget(toolLabel);
    tool_ = new QComboBox;
    tool_->setObjectName(QStringLiteral("toolPicker"));
    toolLabel->setBuddy(tool_);
    // "All tools" is item 0 and carries no data, so its QVariant is invalid; each tool item stores
    // its enum value as an int.
    tool_->addItem(tr("All tools"));
    for (ToolName name : allCases<ToolName>()) {
        tool_->addItem(QString::fromUtf8(rawValue(name).data()), static_cast<int>(name));
    }
    toolRow->addWidget(tool_, 1);
    header->addWidget(toolBox);

    clear_ = new QPushButton(symbolIcon("trash"), tr("Clear"));
    clear_->setObjectName(QStringLiteral("clearButton"));
    makeDestructive(clear_);
    header->addWidget(clear_);
    page->addLayout(header);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    page->addWidget(divider);

    // Made without a parent; adding it to the page layout gives it one.
    list_ = new RecentRequestsView(nullptr, times);
    keepFocusInView(list_);
    page->addWidget(list_, 1);

    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { viewModel_.setQuery(text.toStdString()); });
    connect(tool_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant tool = tool_->itemData(index);
        // An invalid QVariant means "All tools", so no tool filter is set.
        viewModel_.setTool(tool.isValid() ? std::optional(static_cast<ToolName>(tool.toInt()))
                                          : std::nullopt);
    });
    connect(clear_, &QPushButton::clicked, this, &HistoryView::confirmClear);
    connect(&viewModel_, &HistoryViewModel::changed, this,
            [this] { list_->setRecords(viewModel_.filtered()); });
    connect(&model_, &AppModelInterface::recordsChanged, this,
            [this] { viewModel_.setRecords(model_.records()); });
    // Runs after the connections above, so the list is filled at once; if the model has no
    // records, the view model's list is already equal and no changed is emitted.
    viewModel_.setRecords(model_.records());
}

void HistoryView::confirmClear() {
    // confirmation_ is a QPointer, null again once the dialog is gone; while one is open, another
    // click does nothing.
    if (confirmation_) {
        return;
    }
    confirmation_ = openConfirmation(this,
                                     {tr("Delete Corvane history?"),
                                      tr("This does not change Terminal scrollback or shell history."),
                                      tr("Delete History")},
                                     QStringLiteral("deleteHistoryConfirmation"), [this](bool confirmed) {
                                         // Declining leaves the history untouched.
                                         if (confirmed) {
                                             model_.clearHistory();
                                         }
                                     });
}

} // namespace corvane
