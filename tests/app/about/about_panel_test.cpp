/*
 * Tests the About panel: the credits HTML built from two URLs, that show() reuses one window
 * holding the name, version and credits labels, the layout (icon filling its slot, icon and Close
 * centred, every credits character covered by an installed font), and reaching and opening the
 * credits' links with Tab and Enter. The panel is reached through AboutPanel::current() and its
 * children by object name, so those names are part of what is tested. Each test closes the panel
 * at its end.
 */
#include "about/about_panel.hpp"
#include "qt_support/qt_test_support.hpp"
#include "qt_support/url_recorder.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <algorithm>
#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(AboutPanelTest, CreditsLinkTheHomepageAndTheDonationPage) {
    const QString html = AboutPanel::creditsHtml(QUrl(QStringLiteral("https://corvane.example/home")),
                                                 QUrl(QStringLiteral("https://corvane.example/give")));
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://corvane.example/home\">Homepage \U0001F310 "
                                             "corvane.example/home</a>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(
        QStringLiteral("<a href=\"https://corvane.example/give\">Support this app \u2615</a>")));
    EXPECT_TRUE(html.contains(QStringLiteral("align=\"center\"")));
    EXPECT_TRUE(html.indexOf(QStringLiteral("Homepage")) < html.indexOf(QStringLiteral("Support this app")));

    // Empty URLs give credits without any anchor, yet the donation line's text is still there.
    const QString unlinked = AboutPanel::creditsHtml(QUrl(), QUrl());
    EXPECT_FALSE(unlinked.contains(QStringLiteral("<a ")));
    EXPECT_TRUE(unlinked.contains(QStringLiteral("Support this app")));
}

TEST(AboutPanelTest, ShowsTheNameAndVersionInOneWindow) {
    testing::testApplication();
    AboutPanel::show();
    AboutPanel* panel = AboutPanel::current();
    ASSERT_NE(panel, nullptr);
    // A second show() must bring back the same panel rather than open another.
    AboutPanel::show();
    EXPECT_EQ(AboutPanel::current(), panel);
    auto* name = panel->findChild<QLabel*>(QStringLiteral("aboutName"));
    auto* version = panel->findChild<QLabel*>(QStringLiteral("aboutVersion"));
    auto* credits = panel->findChild<QLabel*>(QStringLiteral("aboutCredits"));
    ASSERT_TRUE(name && version && credits);
    EXPECT_EQ(name->text(), QStringLiteral("Corvane"));
    EXPECT_TRUE(version->text().contains(QStringLiteral(CORVANE_APP_VERSION)));
    EXPECT_TRUE(credits->openExternalLinks());
    EXPECT_TRUE(credits->text().contains(AboutPanel::homepageUrl().host()));
    panel->close();
}

TEST(AboutPanelTest, LooksFinishedIconFillsItsSlotCloseIsCentredEveryCharacterHasAFont) {
    testing::testApplication();
    AboutPanel::show();
    AboutPanel* panel = AboutPanel::current();
    ASSERT_NE(panel, nullptr);
    // adjustSize lays the panel out, so the sizes and positions read below are the laid-out ones.
    panel->adjustSize();

    auto* icon = panel->findChild<QLabel*>(QStringLiteral("aboutIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(AboutPanel::iconSide, AboutPanel::iconSide));
    const QImage picture = icon->pixmap().toImage();
    ASSERT_EQ(picture.size(), QSize(AboutPanel::iconSide, AboutPanel::iconSide));
    // Counts the rows holding at least one pixel with alpha above zero; for an iconSide of 64 the
    // bound is 64 * 3 / 4 = 48 rows, so the drawing must span three quarters of the slot's height.
    int paintedRows = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, y)) > 0) {
                ++paintedRows;
                break;
            }
        }
    }
    EXPECT_GE(paintedRows, AboutPanel::iconSide * 3 / 4) << "the icon is drawn smaller than its slot";

    auto* close = panel->findChild<QDialogButtonBox*>();
    ASSERT_NE(close, nullptr);
    ASSERT_EQ(close->buttons().size(), 1);
    const QPoint closeCentre =
        close->buttons().front()->mapTo(panel, close->buttons().front()->rect().center());
    // Centres are compared in the panel's coordinates, with a tolerance of 2 pixels either way.
    EXPECT_LE(std::abs(closeCentre.x() - panel->rect().center().x()), 2);
    const QPoint iconCentre = icon->mapTo(panel, icon->rect().center());
    EXPECT_LE(std::abs(iconCentre.x() - panel->rect().center().x()), 2);

    // Every character of the credits, the globe and the cup included, is in some installed font.
    const QString credits = QTextDocumentFragment::fromHtml(
                                AboutPanel::creditsHtml(AboutPanel::homepageUrl(), AboutPanel::donationUrl()))
                                .toPlainText();
    const QStringList families = QFontDatabase::families();
    // toUcs4 yields whole code points, so the globe, which lies outside the Basic Multilingual
    // Plane, is checked as one character rather than as two surrogates.
    for (const char32_t character : credits.toUcs4()) {
        // Line breaks and spaces need no glyph, so they are not looked up.
        if (character == U'\n' || character == U' ') {
            continue;
        }
        const bool found = std::any_of(families.begin(), families.end(), [&](const QString& family) {
            return QRawFont::fromFont(QFont(family)).supportsCharacter(character);
        });
        EXPECT_TRUE(found) << "no font has U+" << std::hex << static_cast<unsigned>(character);
    }
    panel->close();
}

TEST(AboutPanelTest, TabReachesEachLinkAndEnterOpensItWhileCloseCarriesNoSymbol) {
    testing::testApplication();
    // The recorder takes URLs of the homepage's scheme, so each link opened is read back from
    // browser.opened.
    const testing::UrlRecorder browser(AboutPanel::homepageUrl().scheme());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // windows closed before
    AboutPanel::show();
    AboutPanel* panel = AboutPanel::current();
    ASSERT_NE(panel, nullptr);
    QApplication::setActiveWindow(panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    auto* credits = panel->findChild<QLabel*>(QStringLiteral("aboutCredits"));
    auto* close = qobject_cast<QPushButton*>(panel->findChild<QDialogButtonBox*>()->buttons().front());
    ASSERT_TRUE(credits && close);
    EXPECT_TRUE(close->icon().isNull()) << "the dialogs' buttons carry no symbol";

    // Focus starts on Close, so the first Tab enters the credits label at its first link; the next
    // Tab moves to the second link while focus stays on the label, and Return opens the focused
    // link, adding one entry per pass.
    close->setFocus(Qt::TabFocusReason);
    const QUrl links[] = {AboutPanel::homepageUrl(), AboutPanel::donationUrl()};
    for (std::size_t link = 0; link < std::size(links); ++link) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), credits) << "link " << link;
        QTest::keyClick(credits, Qt::Key_Return);
        ASSERT_EQ(browser.opened.size(), link + 1);
        EXPECT_EQ(browser.opened.back(), links[link]);
    }
    // A third Tab leaves the label once its two links are passed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), close) << "after the links Tab comes back to Close";
    EXPECT_TRUE(panel->isVisible()) << "Enter on a link does not close the window";
    panel->close();
}

} // namespace
} // namespace corvane
