/*
 * Builds a page that shows only its title, laid out as every other page is.
 */
#include "kit/empty_section_page.hpp"

#include "kit/page_style.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

EmptySectionPage::EmptySectionPage(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("emptySectionPage"));
    // The stretch fills the height below, keeping the title at the top.
    pageLayout(this, title).column->addStretch(1);
}

} // namespace corvane
