#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

namespace corvane {

/// The application's About window: the name, the version and two centred credit lines that link to
/// the homepage and to the donation page.
class AboutPanel : public QDialog {
    Q_OBJECT
public:
    static constexpr int iconSide = 64;

    /// Brings the one About window to the front, creating it on first use.
    static void show();

    /// The window shown by the last call to show(), if it is still open (for tests).
    static AboutPanel* current();

    /// The credit lines as rich text, built from the build's two addresses.
    static QString creditsHtml(const QUrl& homepage, const QUrl& donation);

    static QUrl homepageUrl();
    static QUrl donationUrl();

private:
    AboutPanel();
};

} // namespace corvane
