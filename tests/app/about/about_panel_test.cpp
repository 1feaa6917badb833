#include "about/about_panel.hpp"
#include "qt_support/qt_test_support.hpp"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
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

    const QString unlinked = AboutPanel::creditsHtml(QUrl(), QUrl());
    EXPECT_FALSE(unlinked.contains(QStringLiteral("<a ")));
    EXPECT_TRUE(unlinked.contains(QStringLiteral("Support this app")));
}

TEST(AboutPanelTest, ShowsTheNameAndVersionInOneWindow) {
    testing::testApplication();
    AboutPanel::show();
    AboutPanel* panel = AboutPanel::current();
    ASSERT_NE(panel, nullptr);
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

} // namespace
} // namespace corvane
