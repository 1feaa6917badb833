/*
 * Tests the update check from feed bytes to the message the user sees. It covers version
 * comparison, and feed parsing that accepts only a plain string version with an https page. It
 * covers how a fetched or missing document is sorted into newer, up to date, unreadable or
 * malformed, and the HTML message built from that result. The later tests lay that message out in
 * a QTextDocument, or read it back from the visible QMessageBox. The UpdateCheckTest fixture runs
 * a real UpdaterController against a local feed file, with the last check date kept in an INI file
 * in the same temporary folder.
 */
#include "qt_support/qt_test_support.hpp"
#include "updates/update_feed.hpp"
#include "updates/updater_service.hpp"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(UpdateFeedTest, VersionsCompareNumerically) {
    struct Case {
        const char* left;
        const char* right;
        int sign;
    };
    const Case cases[] = {{"1.0.3", "1.0.3", 0}, {"1.0.3", "1.0.10", -1}, {"1.1", "1.1.0", 0},
                          {"2.0", "1.99.99", 1}, {"1.0.4", "1.0.3", 1},   {"0.9", "1", -1}};
    for (const Case& c : cases) {
        const int result = compareVersions(QString::fromLatin1(c.left), QString::fromLatin1(c.right));
        // Folds any result to -1, 0 or 1: a result of -7 gives 0 - 1 = -1, and 5 gives 1 - 0 = 1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.left << " vs " << c.right;
    }
}

TEST(UpdateFeedTest, ReadsOnlyWellFormedFeedsWithASecurePage) {
    const auto feed = parseUpdateFeed(R"({"version": "1.2.0", "page": "https://example.org/download"})");
    ASSERT_TRUE(feed.has_value());
    EXPECT_EQ(feed->version, QStringLiteral("1.2.0"));
    EXPECT_EQ(feed->page, QUrl(QStringLiteral("https://example.org/download")));

    // Each document fails for one reason: empty, not JSON, not an object, no page, no version, a
    // number as version, a suffixed version, or a page whose scheme is not https.
    const char* rejected[] = {
        "",
        "not json",
        "[]",
        R"({"version": "1.2.0"})",
        R"({"page": "https://example.org/"})",
        R"({"version": 2, "page": "https://example.org/"})",
        R"({"version": "1.2.0-beta", "page": "https://example.org/"})",
        R"({"version": "1.2.0", "page": "http://example.org/"})",
        R"j({"version": "1.2.0", "page": "javascript:alert(1)"})j",
        R"({"version": "1.2.0", "page": "file:///etc/passwd"})",
    };
    for (const char* document : rejected) {
        EXPECT_FALSE(parseUpdateFeed(QByteArray(document)).has_value()) << document;
    }
}

TEST(UpdateFeedTest, ACheckSaysUpToDateNewerOrUnreadable) {
    const QString current = QStringLiteral("1.0.3");
    const QByteArray newer = R"({"version": "1.0.4", "page": "https://example.org/get"})";
    const QByteArray same = R"({"version": "1.0.3", "page": "https://example.org/get"})";
    const QByteArray older = R"({"version": "0.9", "page": "https://example.org/get"})";

    // A newerVersion result keeps the parsed feed, which lets the message link the page and name
    // the version.
    const UpdateCheckResult found = evaluateUpdateFeed(newer, current);
    EXPECT_EQ(found.kind, UpdateCheckResult::Kind::newerVersion);
    const UpdateCheckMessage newerMessage = updateCheckMessage(found, current);
    EXPECT_EQ(newerMessage.text, QStringLiteral("A newer version of Corvane is available."));
    EXPECT_TRUE(
        newerMessage.informativeText.contains(QStringLiteral("<a href=\"https://example.org/get\">")));
    EXPECT_TRUE(newerMessage.informativeText.contains(QStringLiteral("1.0.4")));

    // A feed older than the running version also counts as up to date, not as something to
    // install.
    for (const QByteArray& document : {same, older}) {
        const UpdateCheckResult result = evaluateUpdateFeed(document, current);
        EXPECT_EQ(result.kind, UpdateCheckResult::Kind::upToDate);
        EXPECT_EQ(updateCheckMessage(result, current).text, QStringLiteral("Corvane is up to date."));
    }
    // No document at all is a feed that could not be read; a document that is not a feed is one that
    // could not be understood, and no network is to blame for it.
    const UpdateCheckResult unreadable = evaluateUpdateFeed(std::nullopt, current);
    EXPECT_EQ(unreadable.kind, UpdateCheckResult::Kind::feedUnreadable);
    EXPECT_TRUE(unreadable.failed());
    const UpdateCheckMessage unread = updateCheckMessage(unreadable, current);
    EXPECT_EQ(unread.text, QStringLiteral("The update feed could not be read."));
    EXPECT_EQ(unread.informativeText, QStringLiteral("Check your network connection and try again later."));
    // Each of these arrived as bytes, even the empty one, so each is malformed rather than
    // unreadable; an http page makes an otherwise complete feed malformed too.
    for (const char* document : {"{", "", "<html>Not found</html>", R"({"version": "1.0.4"})",
                                 R"({"version": "1.0.4", "page": "http://example.org/get"})"}) {
        const UpdateCheckResult result = evaluateUpdateFeed(QByteArray(document), current);
        EXPECT_EQ(result.kind, UpdateCheckResult::Kind::feedMalformed) << document;
        EXPECT_TRUE(result.failed());
        const UpdateCheckMessage message = updateCheckMessage(result, current);
        EXPECT_EQ(message.text, QStringLiteral("The update feed could not be understood.")) << document;
        // The malformed message must not send the user to the network, since the bytes did arrive.
        EXPECT_FALSE(message.informativeText.contains(QStringLiteral("network"))) << document;
    }
}

/// The download address is never broken across lines, however narrow the dialog's text.
TEST(UpdateFeedTest, TheDownloadAddressStaysOnOneLine) {
    // Creates the shared test application first, which the text layout below relies on.
    testing::testApplication();
    UpdateCheckResult result;
    result.kind = UpdateCheckResult::Kind::newerVersion;
    // The address is long enough that the narrow widths below would wrap it if the message let it
    // break.
    const QString address = QStringLiteral("https://example.org/downloads/corvane/releases/latest");
    result.feed = {QStringLiteral("1.0.4"), QUrl(address)};
    QTextDocument document;
    document.setHtml(updateCheckMessage(result, QStringLiteral("1.0.3")).informativeText);
    for (const int width : {200, 320, 480}) {
        document.setTextWidth(width);
        // Lays the text out at this width.
        ASSERT_GT(document.size().height(), 0) << width;
        const QTextCursor found = document.find(address);
        ASSERT_FALSE(found.isNull()) << width;
        const QTextBlock block = found.block();
        const QTextLayout* layout = block.layout();
        // QTextLayout counts from the start of its block, so both ends are made block-relative.
        // end is the last character of the match, hence the minus one: a match from 40 to 95 in a
        // block at 10 gives start 30 and end 84.
        const int start = found.selectionStart() - block.position();
        const int end = found.selectionEnd() - block.position() - 1;
        // Without a valid line at the start, the line-number comparison below would compare
        // nothing.
        ASSERT_TRUE(layout->lineForTextPosition(start).isValid()) << width;
        EXPECT_EQ(layout->lineForTextPosition(start).lineNumber(),
                  layout->lineForTextPosition(end).lineNumber())
            << width;
    }
}

TEST(UpdateFeedTest, APageAddressCannotInjectMarkup) {
    UpdateCheckResult result;
    result.kind = UpdateCheckResult::Kind::newerVersion;
    // The address holds a quote and a bold tag, to close the href attribute and open an element if
    // the message did not escape it.
    result.feed = {QStringLiteral("9.9"), QUrl(QStringLiteral("https://example.org/a\"><b>x</b>"))};
    const QString text = updateCheckMessage(result, QStringLiteral("1.0")).informativeText;
    EXPECT_FALSE(text.contains(QStringLiteral("<b>")));
}

TEST(UpdaterServiceTest, NoUpdaterControllerUntilTheProgramStartsOne) {
    testing::testApplication();
    // shared() is process-wide, and merely creating the test application must not give it a
    // controller.
    EXPECT_EQ(UpdaterService::shared().controller(), nullptr);
}

TEST(UpdaterControllerTest, AutomaticChecksAreOffUntilTurnedOnAndNoCheckHasRun) {
    testing::testApplication();
    QTemporaryDir folder;
    // A fresh INI file in a temporary folder, so the automatic flag and the last check date start
    // unset.
    QSettings defaults(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    // The address is never contacted: the flag is off, and start() only schedules.
    UpdaterController controller(QUrl(QStringLiteral("https://updates.invalid/feed.json")), defaults);
    controller.start();
    // Runs once whatever start() scheduled, so the checks below see its effects.
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.automaticallyChecksForUpdates());
    EXPECT_FALSE(controller.lastUpdateCheckDate().has_value());
}

/// A check reads the feed through the same path as a web address; a local file keeps the test off
/// the network.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override { testing::testApplication(); }

    /// `whileAutomaticCheckRuns`: the user asks while a background check is still running.
    QString check(const QByteArray& feed, bool whileAutomaticCheckRuns = false) {
        // A null QByteArray writes nothing and leaves the file missing, which the check reads as
        // an unreadable feed.
        QFile file(folder.filePath(QStringLiteral("feed.json")));
        if (!feed.isNull()) {
            file.open(QIODevice::WriteOnly);
            file.write(feed);
            file.close();
        }
        // A new controller per call, on the fixture's one settings file, so the last check date
        // carries over between calls in a test.
        UpdaterController controller(QUrl::fromLocalFile(file.fileName()), defaults);
        bool finished = false;
        // checkFinished is what ends the wait; without it waitUntil gives up and the expectation
        // fails.
        QObject::connect(&controller, &UpdaterController::checkFinished, [&] { finished = true; });
        if (whileAutomaticCheckRuns) {
            // Switching automatic checks on before the user check starts the background check that
            // the user check then overlaps.
            controller.setAutomaticallyChecksForUpdates(true);
        }
        controller.checkForUpdates();
        EXPECT_TRUE(testing::waitUntil([&] { return finished; }));
        QString shown;
        // The result dialog is found among the top-level widgets. Its two texts are joined with a
        // bar, and it is closed so the next call in the same test cannot find it again.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                shown = box->text() + QLatin1Char('|') + box->informativeText();
                box->close();
            }
        }
        // Empty when no visible message box appeared.
        return shown;
    }

    QTemporaryDir folder;
    // Declared after folder because members are built in declaration order, and folder must exist
    // before its path is used here.
    QSettings defaults{folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
};

TEST_F(UpdateCheckTest, SaysInItsOwnDialogWhatTheFeedSays) {
    const QString newer = check(R"({"version": "99.0", "page": "https://example.org/get"})");
    EXPECT_TRUE(newer.startsWith(QStringLiteral("A newer version of Corvane is available.|")))
        << newer.toStdString();
    EXPECT_TRUE(newer.contains(QStringLiteral("https://example.org/get")));
    // The feed names exactly the built version, so the check reports up to date.
    const QString same = check(QByteArray(R"({"version": ")") + CORVANE_APP_VERSION +
                               R"(", "page": "https://example.org/get"})");
    EXPECT_TRUE(same.startsWith(QStringLiteral("Corvane is up to date.|"))) << same.toStdString();
    EXPECT_TRUE(check("<html>not a feed</html>")
                    .startsWith(QStringLiteral("The update feed could not be understood.|")));
    // The calls above left feed.json behind; removing it makes the null feed below a missing file.
    QFile::remove(folder.filePath(QStringLiteral("feed.json")));
    EXPECT_TRUE(check(QByteArray()).startsWith(QStringLiteral("The update feed could not be read.|")));
}

TEST_F(UpdateCheckTest, OnlyACheckThatReadTheFeedCountsAsMade) {
    // reader is never started; it only reads the shared settings, to show what each check stored
    // there.
    const UpdaterController reader(QUrl(QStringLiteral("https://updates.invalid/feed.json")), defaults);
    const QByteArray feed =
        QByteArray(R"({"version": ")") + CORVANE_APP_VERSION + R"(", "page": "https://example.org/get"})";
    EXPECT_TRUE(check(QByteArray()).startsWith(QStringLiteral("The update feed could not be read.|")));
    EXPECT_FALSE(reader.lastUpdateCheckDate().has_value()) << "no file: nothing was read";
    check("<html>not a feed</html>");
    EXPECT_FALSE(reader.lastUpdateCheckDate().has_value()) << "not a feed: nothing was read";

    check(feed);
    const std::optional<QDateTime> read = reader.lastUpdateCheckDate();
    ASSERT_TRUE(read.has_value());
    // Back-dates the stored check by an hour, so a failed check can be seen to leave the date
    // alone and a good one to move it forward.
    const QDateTime earlier = read->addSecs(-3600);
    // The key is the one the controller reads, as the next check's expectation shows; writing it
    // directly stands for an earlier check.
    defaults.setValue(QStringLiteral("updates/lastUpdateCheckDate"), earlier);
    check("<html>not a feed</html>");
    EXPECT_EQ(reader.lastUpdateCheckDate(), std::optional(earlier)) << "a failed check leaves the date alone";
    check(feed);
    EXPECT_GT(*reader.lastUpdateCheckDate(), earlier);
}

TEST_F(UpdateCheckTest, AUserCheckDuringABackgroundCheckStillSaysWhatItFound) {
    const QString current = QStringLiteral(CORVANE_APP_VERSION);
    // The true argument turns automatic checks on first, so the user's check runs during a
    // background one and must still show its own dialog.
    const QString same = check(
        QByteArray(R"({"version": ")") + current.toUtf8() + R"(", "page": "https://example.org/get"})", true);
    EXPECT_TRUE(same.startsWith(QStringLiteral("Corvane is up to date.|"))) << same.toStdString();
}

} // namespace
} // namespace corvane
