/*
 * A placeholder page for a section: the given title at the top, pushed up by a stretch below it.
 */
#include "shell/empty_section_page.hpp"

#include "shell/page_style.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

EmptySectionPage::EmptySectionPage(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("emptySectionPage"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pageTitle(title));
    layout->addStretch(1);
}

} // namespace corvane
