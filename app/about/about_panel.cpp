/*
 * Builds the About dialog and reuses one window for it. The static show() creates the panel
 * through the private constructor when there is none, and later calls reuse that window while the
 * guarded pointer shownPanel still points at it. WA_DeleteOnClose destroys the window on Close,
 * which nulls the pointer, so the next show() builds a fresh one. The constructor stacks the icon,
 * name, version, credit links and a Close button, and creditsHtml turns the two build-time
 * addresses into centred rich text through link().
 */
#include "about/about_panel.hpp"

#include "kit/link_text.hpp"
#include "kit/symbol_icon.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Guarded pointer to the window made by show(). QPointer becomes null once the dialog is deleted,
// which is how show() and current() notice that the window was closed.
QPointer<AboutPanel> shownPanel;

// Returns the text as an anchor to url, HTML-escaping both the text and the encoded address so
// that neither can break the markup. An invalid or empty address gives the escaped text alone, so
// that line shows without a link.
QString link(const QString& text, const QUrl& url) {
    if (!url.isValid() || url.isEmpty()) {
        return text.toHtmlEscaped();
    }
    // toEncoded gives the percent-encoded form, and escaping it again covers quotes and ampersands
    // inside the href attribute.
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(QString::fromUtf8(url.toEncoded()).toHtmlEscaped(), text.toHtmlEscaped());
}

} // namespace

QUrl AboutPanel::homepageUrl() {
    return QUrl(QStringLiteral(CORVANE_HOMEPAGE_URL));
}

QUrl AboutPanel::donationUrl() {
    return QUrl(QStringLiteral(CORVANE_DONATION_URL));
}

QString AboutPanel::creditsHtml(const QUrl& homepage, const QUrl& donation) {
    // The shown address is the host followed by the path, without the scheme, query or fragment.
    const QString shortHomepage = homepage.host() + homepage.path();
    const QString homepageLine = QStringLiteral("Homepage \U0001F310 ") + shortHomepage;
    const QString donationLine = QStringLiteral("Support this app \u2615");
    // Both lines sit in one centred block, and the 130% line height spreads them apart.
    return QStringLiteral("<div align=\"center\" style=\"line-height: 130%;\">%1<br>%2</div>")
        .arg(link(homepageLine, homepage), link(donationLine, donation));
}

AboutPanel::AboutPanel() {
    setWindowTitle(tr("About Corvane"));
    // Deleting on close nulls shownPanel, so the next show() builds a new window instead of
    // reshowing a hidden one.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(28, 24, 28, 20);

    // The application's icon fills its 64 px slot.
    const QIcon applicationIcon =
        QApplication::windowIcon().isNull() ? symbolIcon("terminal.fill") : QApplication::windowIcon();
    // The label is fixed at iconSide square to match the pixmap requested just below, so the
    // layout neither stretches nor shrinks it.
    auto* icon = new QLabel;
    icon->setFixedSize(iconSide, iconSide);
    icon->setPixmap(applicationIcon.pixmap(iconSide, iconSide));
    icon->setObjectName(QStringLiteral("aboutIcon"));

    auto* name = new QLabel(QStringLiteral("Corvane"));
    QFont nameFont = name->font();
    nameFont.setBold(true);
    // Scales the label's point size by 1.3; for example, 13 pt becomes 16.9 pt.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignCenter);
    name->setObjectName(QStringLiteral("aboutName"));

    auto* version = new QLabel(tr("Version %1").arg(QStringLiteral(CORVANE_APP_VERSION)));
    version->setAlignment(Qt::AlignCenter);
    version->setObjectName(QStringLiteral("aboutVersion"));

    // Tab reaches the homepage and the support link in turn; Enter opens the one reached.
    auto* credits = new LinkText(creditsHtml(homepageUrl(), donationUrl()));
    credits->setAlignment(Qt::AlignCenter);
    QFont small = credits->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    credits->setFont(small);
    credits->setObjectName(QStringLiteral("aboutCredits"));
    credits->setMinimumWidth(260);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->setCenterButtons(true);
    // Close has the reject role, so the box emits rejected. Closing the dialog then deletes it
    // through WA_DeleteOnClose.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    // SetFixedSize pins the dialog to the layout's size hint, so the window cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(credits);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    // The window opens on Close; Tab goes on to the links.
    buttons->button(QDialogButtonBox::Close)->setFocus();
}

// Creates the window only when none exists, then shows, raises and activates it, so a repeat call
// brings the same window forward.
void AboutPanel::show() {
    if (!shownPanel) {
        shownPanel = new AboutPanel;
    }
    // The qualified call reaches QDialog's show(), since the static AboutPanel::show hides the
    // inherited one.
    shownPanel->QDialog::show();
    shownPanel->raise();
    shownPanel->activateWindow();
}

// Returns null when no window has been shown yet, or when the last one was closed and deleted.
AboutPanel* AboutPanel::current() {
    return shownPanel.data();
}

} // namespace corvane
