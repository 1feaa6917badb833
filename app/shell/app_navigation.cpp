/*
 * Builds the main navigation: a sidebar listing every AppSection beside a page area that holds one
 * page at a time. The sidebar and the model's selected section are kept in step in both
 * directions. A user selection is written to the model. The model's selectedSectionChanged signal
 * drives followModel, which reselects the row with signals blocked and replaces the page only when
 * the section differs. showPage builds the page for a section and schedules the old page for
 * deletion.
 */
#include "shell/app_navigation.hpp"

#include "dashboard/dashboard_view.hpp"
#include "help/help_view.hpp"
#include "history/history_view.hpp"
#include "kit/empty_section_page.hpp"
#include "kit/symbol_icon.hpp"
#include "sessions/sessions_view.hpp"
#include "settings/settings_view.hpp"
#include "updates/updater_service.hpp"

#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>

namespace corvane {

namespace {

QString sectionText(AppSection section) {
    const std::string_view text = rawValue(section);
    // The raw value is converted using its explicit length, so the string_view need not be
    // null-terminated.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

AppNavigation::AppNavigation(AppModelInterface& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("navigation"));
    setMinimumSize(minimumWidth, minimumHeight);

    sidebar_ = new QListWidget;
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setMinimumWidth(170);
    sidebar_->setIconSize(QSize(18, 18));
    // On the selection the symbol takes the selected text's colour, as its text does.
    const QColor selectedText = sidebar_->palette().color(QPalette::Active, QPalette::HighlightedText);
    // Rows are added in allAppSections order. followModel uses a section's integer value as its
    // row index, which holds only while that order matches the enumerator values.
    for (AppSection section : allAppSections) {
        auto* item = new QListWidgetItem(symbolIcon(symbolName(section), selectedText), sectionText(section));
        // The section is stored in each item, so the selection handler reads it back from the item
        // rather than from the row number.
        item->setData(Qt::UserRole, static_cast<int>(section));
        sidebar_->addItem(item);
    }

    auto* detail = new QWidget;
    detail->setObjectName(QStringLiteral("pageArea"));
    detail_ = new QVBoxLayout(detail);
    detail_->setContentsMargins(12, 12, 12, 12);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(sidebar_);
    splitter->addWidget(detail);
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);
    splitter->setStretchFactor(1, 1);
    // The sidebar starts 190 pixels wide and the page area takes the rest of the minimum width.
    // The page area's stretch factor gives it any extra width.
    splitter->setSizes({190, minimumWidth - 190});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = sidebar_->selectedItems();
        // An empty selection is written as no section, which followModel then shows as the
        // dashboard.
        model_.setSelectedSection(selected.isEmpty() ? std::nullopt
                                                     : std::optional(static_cast<AppSection>(
                                                           selected.front()->data(Qt::UserRole).toInt())));
    });
    connect(&model_, &AppModelInterface::selectedSectionChanged, this, &AppNavigation::followModel);
    // This shows the model's current section at once; with no section selected, the dashboard is
    // shown.
    followModel();
    if (!page_) {
        showPage(AppSection::dashboard);
    }
}

void AppNavigation::followModel() {
    const std::optional<AppSection> selection = model_.selectedSection();
    {
        // Signals are blocked so these programmatic changes do not fire itemSelectionChanged and
        // write the selection back into the model.
        const QSignalBlocker blocker(sidebar_);
        sidebar_->clearSelection();
        if (selection) {
            sidebar_->setCurrentRow(static_cast<int>(*selection));
            sidebar_->item(static_cast<int>(*selection))->setSelected(true);
        }
    }
    const AppSection wanted = selection.value_or(AppSection::dashboard);
    // The page is rebuilt only when the section changes, so reselecting the shown section keeps
    // its page and that page's state.
    if (!page_ || wanted != shownSection_) {
        showPage(wanted);
    }
}

void AppNavigation::showPage(AppSection section) {
    if (page_) {
        detail_->removeWidget(page_);
        // deleteLater defers destruction to the event loop, so code still on the stack that uses
        // the old page is not left holding a deleted object.
        page_->deleteLater();
    }
    if (section == AppSection::dashboard) {
        page_ = new DashboardView(model_);
    } else if (section == AppSection::help) {
        page_ = new HelpView(MCPConnectionConfiguration::runningCopy());
    } else if (section == AppSection::sessions) {
        page_ = new SessionsView(model_);
    } else if (section == AppSection::history) {
        page_ = new HistoryView(model_);
    } else if (section == AppSection::settings) {
        page_ = new SettingsView(model_, UpdaterService::shared().controller());
    } else {
        page_ = new EmptySectionPage(sectionText(section));
    }
    shownSection_ = section;
    detail_->addWidget(page_);
}

} // namespace corvane
