/*
 * Tests for the recent-requests history. They cover how request times are worded against a pinned
 * clock, how RecentRequestRowContent::of turns a record into a row's texts, and how SnippetText
 * wraps, stops at four lines, marks a cut with an ellipsis and still copies the whole text. They
 * also check that RecentRequestsView updates its model by the smallest change and swaps a live
 * RecentRequestRow in under the pointer. The helpers drive a box with synthetic mouse events, as a
 * user would. They then compare grabbed images to learn what was really drawn.
 */
#include "history/recent_requests_view.hpp"
#include "history/snippet_text.hpp"
#include "qt_support/page_fixture.hpp"
#include "qt_support/shown_widgets.hpp"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <cmath>
#include <gtest/gtest.h>

namespace corvane {

using testing::namedChild;

namespace {

using testing::PagesTest;

// A named zone shared by every time helper, so results never depend on the machine's own zone.
const QTimeZone berlin("Europe/Berlin");

// Reads the fields as wall-clock time in Berlin and turns them into a Date counted in milliseconds
// since the epoch.
Date berlinTime(int year, int month, int day, int hour, int minute, int second) {
    const QDateTime local(QDate(year, month, day), QTime(hour, minute, second), berlin);
    return Date(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

/// German texts in Berlin on 12 December 2026 at noon: "12.12.26" dates, "10:15:30" times.
RequestTimeTexts pinnedTexts() {
    // The clock is passed as a callable that always returns the same instant, so the today rule
    // cannot drift with the real clock.
    return RequestTimeTexts(QLocale(QLocale::German, QLocale::Germany), berlin,
                            [] { return berlinTime(2026, 12, 12, 12, 0, 0); });
}

// Each record gets a fresh random request id, so two records built from the same arguments still
// compare unequal. Only tool, time, status and session vary between tests.
MCPRequestRecord record(ToolName tool, Date receivedAt, RequestStatus status,
                        std::optional<SessionReference> session = std::nullopt) {
    return MCPRequestRecord(UUID::random(), receivedAt, ClientIdentitySummary("MCP stdio client"), tool,
                            std::move(session), status);
}

// Same local day as the pinned clock but earlier, so displayTime shows the time alone for it.
const Date today = berlinTime(2026, 12, 12, 10, 15, 30);

// displayTime picks the time alone when the instant falls on the clock's local day and the full
// dateTime otherwise. Midnight itself already counts as the new day.
TEST(RequestTimeTextsTest, TodayShowsTheTimeAloneAndEarlierDaysTheDate) {
    const RequestTimeTexts texts = pinnedTexts();
    EXPECT_EQ(texts.time(today), QStringLiteral("10:15:30"));
    EXPECT_EQ(texts.dateTime(today), QStringLiteral("12.12.26 10:15:30"));
    EXPECT_EQ(texts.displayTime(today), QStringLiteral("10:15:30"));
    // One second before local midnight belongs to the day before, so the date is shown too.
    EXPECT_EQ(texts.displayTime(berlinTime(2026, 12, 11, 23, 59, 59)), QStringLiteral("11.12.26 23:59:59"));
    EXPECT_EQ(texts.displayTime(berlinTime(2026, 12, 12, 0, 0, 0)), QStringLiteral("00:00:00"));
    // 23:30 UTC on the 11th is already the 12th in Berlin: the local calendar day decides.
    const Date lateUtc = Date(std::chrono::milliseconds(
        QDateTime(QDate(2026, 12, 11), QTime(23, 30, 0), QTimeZone::utc()).toMSecsSinceEpoch()));
    // Berlin is one hour ahead of UTC in winter, so 23:30 UTC reads as 00:30:00 local time and
    // counts as today.
    EXPECT_EQ(texts.displayTime(lateUtc), QStringLiteral("00:30:00"));
}

// This clock is never read, because only time and dateTime are called, and neither applies the
// today rule.
TEST(RequestTimeTextsTest, TimeHasSecondsInTheLocalesOrderWithoutAZone) {
    const RequestTimeTexts american(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc(),
                                    [] { return Date(); });
    const Date afternoon = Date(std::chrono::milliseconds(
        QDateTime(QDate(2026, 3, 4), QTime(15, 7, 9), QTimeZone::utc()).toMSecsSinceEpoch()));
    const QString time = american.time(afternoon);
    // Only the start and the end are checked, so the exact space the locale puts before PM is left
    // open.
    EXPECT_TRUE(time.startsWith(QStringLiteral("3:07:09"))) << time.toStdString();
    EXPECT_TRUE(time.endsWith(QStringLiteral("PM"))) << time.toStdString();
    // The short date comes first, then one space, then the same time text.
    EXPECT_TRUE(american.dateTime(afternoon).startsWith(QStringLiteral("3/4/26 3:07:09")))
        << american.dateTime(afternoon).toStdString();
}

// Each of the header, received and completed texts applies the today rule to its own instant. A
// request straddling midnight therefore mixes a full date and a bare time.
TEST(RecentRequestRowTest, TimesLineFollowsTheTodayRuleForEachDateOnItsOwn) {
    const RequestTimeTexts texts = pinnedTexts();
    MCPRequestRecord beforeMidnight =
        record(ToolName::sendCommand, berlinTime(2026, 12, 11, 23, 59, 58), RequestStatus::delivered);
    beforeMidnight.completedAt = berlinTime(2026, 12, 12, 0, 0, 1);
    // Durations stay in raw milliseconds: 3000 becomes "3000 ms", never "3 s".
    beforeMidnight.durationMilliseconds = 3000;
    const auto row = RecentRequestRowContent::of(beforeMidnight, texts);
    EXPECT_EQ(row.headerTime, QStringLiteral("11.12.26 23:59:58"));
    // The Received line always uses the full dateTime. The header alone follows the today rule, as
    // the record from today below shows.
    EXPECT_EQ(row.received, QStringLiteral("Received 11.12.26 23:59:58"));
    EXPECT_EQ(row.completed, QStringLiteral("Completed 00:00:01"));
    EXPECT_EQ(row.duration, QStringLiteral("3000 ms"));

    const auto todays =
        RecentRequestRowContent::of(record(ToolName::status, today, RequestStatus::readComplete), texts);
    EXPECT_EQ(todays.headerTime, QStringLiteral("10:15:30"));
    EXPECT_EQ(todays.received, QStringLiteral("Received 12.12.26 10:15:30"));

    // A record still processing has neither completion time nor duration, so both optionals stay
    // empty.
    const auto processing =
        RecentRequestRowContent::of(record(ToolName::status, today, RequestStatus::processing), texts);
    EXPECT_FALSE(processing.completed);
    EXPECT_FALSE(processing.duration);

    // A duration of zero is still shown. Presence decides, not a non-zero value.
    MCPRequestRecord instant = record(ToolName::status, today, RequestStatus::readComplete);
    instant.durationMilliseconds = 0;
    EXPECT_EQ(RecentRequestRowContent::of(instant, texts).duration, QStringLiteral("0 ms"));
}

// The target line is the session title when it is non-empty, otherwise the session id in upper
// case, and "No target" without any session.
TEST(RecentRequestRowTest, TargetLine) {
    const RequestTimeTexts texts = pinnedTexts();
    const UUID id = *UUID::parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    const struct {
        std::optional<SessionReference> session;
        QString target;
    } cases[] = {
        {SessionReference(id, std::string("build"), std::string("/dev/pts/3")), QStringLiteral("build")},
        // An empty title would leave the line blank: the id stands in for it.
        {SessionReference(id, std::string(""), std::string("/dev/pts/3")),
         QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")},
        {SessionReference(id), QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")},
        {std::nullopt, QStringLiteral("No target")},
    };
    // Each case gets a new record carrying only that session, so nothing else in the row differs
    // between cases.
    for (const auto& [session, target] : cases) {
        EXPECT_EQ(RecentRequestRowContent::of(
                      record(ToolName::readOutput, today, RequestStatus::readComplete, session), texts)
                      .target,
                  target);
    }
}

// The command text comes from the body when there is one, from the summary when there is no body,
// and is empty when there is neither.
TEST(RecentRequestRowTest, CommandBoxPrefersTheBodyAndBoxesHoldTheWholeText) {
    const RequestTimeTexts texts = pinnedTexts();
    MCPRequestRecord both = record(ToolName::sendCommand, today, RequestStatus::delivered);
    both.commandBody = "make test";
    both.commandSummary = "make …";
    EXPECT_EQ(RecentRequestRowContent::of(both, texts).command, QStringLiteral("make test"));

    MCPRequestRecord summaryOnly = both;
    summaryOnly.commandBody.reset();
    EXPECT_EQ(RecentRequestRowContent::of(summaryOnly, texts).command, QStringLiteral("make …"));

    MCPRequestRecord neither = summaryOnly;
    neither.commandSummary.reset();
    EXPECT_FALSE(RecentRequestRowContent::of(neither, texts).command);
    // A record without an output preview gets no output text either.
    EXPECT_FALSE(RecentRequestRowContent::of(neither, texts).output);

    MCPRequestRecord read = record(ToolName::readOutput, today, RequestStatus::readComplete);
    read.outputPreview = "one\ntwo\nthree\nfour\nfive\nsix";
    // The box shows four lines; what it holds, and copies, is the whole stored text.
    EXPECT_EQ(RecentRequestRowContent::of(read, texts).output,
              QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix"));
}

TEST(RecentRequestRowTest, DeliveryNoteAndErrorCode) {
    const RequestTimeTexts texts = pinnedTexts();
    // Looping over every status keeps the delivery-note rule checked when a status is added.
    for (RequestStatus status : allCases<RequestStatus>()) {
        const auto row = RecentRequestRowContent::of(record(ToolName::sendKey, today, status), texts);
        // Only a delivered request carries the delivery note.
        EXPECT_EQ(row.deliveryNote, status == RequestStatus::delivered) << rawValue(status);
        // The status label is the status's raw value, unchanged.
        EXPECT_EQ(row.status, QString::fromUtf8(rawValue(status).data()));
        EXPECT_FALSE(row.errorCode);
    }
    MCPRequestRecord rejected = record(ToolName::sendCommand, today, RequestStatus::rejected);
    rejected.error = testing::sampleError();
    const auto row = RecentRequestRowContent::of(rejected, texts);
    // sampleError carries this code. Only the code reaches the row, never the message.
    EXPECT_EQ(row.errorCode, QStringLiteral("SESSION_NOT_FOUND"));
    EXPECT_FALSE(row.deliveryNote);
}

/// Terminal texts in every label of a row stay as they are: markup in a title is not drawn.
TEST(RecentRequestRowTest, TerminalTextsAreShownVerbatimNeverAsMarkup) {
    // A QApplication must exist before any widget is built.
    testing::testApplication();
    const RequestTimeTexts texts = pinnedTexts();
    // The title holds tags and an entity. text() returns the raw string in any format, so only the
    // textFormat check below shows whether it would be drawn as markup.
    const std::string title = "<b>bold</b> <img src=\"/etc/hostname\"> &amp;";
    MCPRequestRecord rejected = record(ToolName::sendCommand, today, RequestStatus::rejected,
                                       SessionReference(UUID::random(), title));
    rejected.commandSummary = "echo '<i>x</i>'";
    rejected.error = testing::sampleError();
    RecentRequestRow row;
    row.display(RecentRequestRowContent::of(rejected, texts));
    EXPECT_EQ(row.findChild<QLabel*>("target")->text(), QString::fromStdString(title));
    for (const QLabel* label : row.findChildren<QLabel*>()) {
        // Labels showing a pixmap carry no text and are skipped.
        if (label->pixmap().isNull()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
    EXPECT_EQ(row.commandText()->text(), QStringLiteral("echo '<i>x</i>'"));
}

// Each test gets a fresh box in the system fixed-pitch font, so every character has the same width
// and columns(n) is exactly n characters wide.
class SnippetTextTest : public ::testing::Test {
protected:
    void SetUp() override { text.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)); }

    /// The width of this many characters of the box's font.
    int columns(int count) const { return QFontMetrics(text.font()).horizontalAdvance(QString(count, u'x')); }

    // Members are initialised in declaration order, so the application exists before the box below
    // is built.
    QApplication& application = testing::testApplication();
    SnippetText text;
};

/// Sends a left-button mouse event of this kind at this point of the box.
void mouse(SnippetText& box, QEvent::Type type, const QPoint& at, Qt::KeyboardModifiers modifiers = {}) {
    // A release leaves no button held. Presses, double clicks and moves keep the left button down.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    // The global position is mapped from the box, so the event is consistent wherever the box
    // sits.
    QMouseEvent event(type, QPointF(at), box.mapToGlobal(QPointF(at)), Qt::LeftButton, held, modifiers);
    QCoreApplication::sendEvent(&box, &event);
}

/// The part of the text that the box shows, read as a user would: a double click at the end of
/// the last line selects the last word shown there (only the shown part of a cut one), and a
/// shift-click at the start then selects all before it. Leaves nothing selected.
QString shownText(SnippetText& box) {
    // The bottom-right pixel lies at the end of the last shown line whatever its length.
    const QPoint end(box.width() - 1, box.height() - 1);
    // Half a line spacing down at the left edge hits the first character of the first line.
    const QPoint start(0, QFontMetrics(box.font()).lineSpacing() / 2);
    mouse(box, QEvent::MouseButtonDblClick, end);
    mouse(box, QEvent::MouseButtonRelease, end);
    const QString lastWord = box.selectedText();
    mouse(box, QEvent::MouseButtonPress, start, Qt::ShiftModifier);
    mouse(box, QEvent::MouseButtonRelease, start);
    const QString before = box.selectedText();
    // A plain click clears the selection, so later reads of selectedText start empty.
    mouse(box, QEvent::MouseButtonPress, start);
    mouse(box, QEvent::MouseButtonRelease, start);
    // For a box showing "ls -la /tmp", lastWord is "tmp" and before is "ls -la /", which join back
    // into the whole shown text.
    return before + lastWord;
}

/// What a box of the same font and size draws.
QImage pictureOf(const QString& value, const SnippetText& like) {
    // A fresh box with the same font and size draws the given text uncut, as long as that text
    // fits.
    SnippetText box;
    box.setFont(like.font());
    box.setText(value);
    box.resize(like.size());
    return box.grab().toImage();
}

/// Whether the box marks a cut: its picture differs from that of a box holding just the shown
/// text, which the ellipsis alone tells apart.
bool endsInEllipsis(SnippetText& box) {
    // If the box shows its whole text, both pictures match. If it was cut, its own picture adds
    // the ellipsis.
    return box.grab().toImage() != pictureOf(shownText(box), box);
}

/// How many lines of text the box draws: the lines down to the lowest drawn pixel, at one line
/// spacing each.
int drawnLines(SnippetText& box) {
    // Each pixel is compared with an empty box of the same size, so background and frame never
    // count as text.
    const QImage drawn = box.grab().toImage();
    const QImage blank = pictureOf(QString(), box);
    // The scan runs bottom-up, so the first differing pixel found is the lowest drawn one.
    for (int y = drawn.height() - 1; y >= 0; --y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixel(x, y) != blank.pixel(x, y)) {
                // With a line spacing of 16, a lowest drawn pixel at y = 40 gives 40 / 16 + 1 = 3
                // lines.
                return y / QFontMetrics(box.font()).lineSpacing() + 1;
            }
        }
    }
    // Nothing differs from the empty box, as for empty text.
    return 0;
}

// The cases cover word breaks, explicit newlines, breaks inside words longer than the box, and the
// four-line cap. Widths are given in characters.
TEST_F(SnippetTextTest, WrapsAtWordsAndInsideLongWordsAndStopsAtTheFourthLine) {
    const QString words = QStringLiteral("make -j8 test && ctest --output-on-failure && echo finished");
    const struct {
        QString text;
        int width;
        int lines;
    } cases[] = {
        {QStringLiteral("make test"), 40, 1},
        {QString(), 40, 1},
        {QStringLiteral("one\ntwo"), 40, 2},
        {QStringLiteral("1\n2\n3\n4\n5\n6"), 40, 4},
        {words, 200, 1},
        {words, 24, 3},
        {words.repeated(8), 40, 4},
        // One word wider than the box, as a long path is: it is broken inside the word.
        {QString(60, u'p'), 25, 3},
        {QString(500, u'p'), 25, 4},
        {QStringLiteral("tab\tand ünïcödé ") + QString(80, u'w'), 30, 4},
    };
    // Each case checks the same count four ways: extent, drawn pixels, heightForWidth and
    // sizeHint. Then it checks that what is shown is a leading part of the text.
    for (const auto& [value, width, lines] : cases) {
        text.setText(value);
        const int lineSpacing = QFontMetrics(text.font()).lineSpacing();
        const std::string name = value.toStdString() + " at " + std::to_string(width);
        // What the list measures for a row is what the row then shows, also in a box with room
        // for more lines. An empty box draws nothing in its one line.
        EXPECT_EQ(SnippetText::extent(value, text.font(), columns(width)).lines, lines) << name;
        // The spare two lines of height prove that the drawn count comes from the text, not from
        // the room available.
        text.resize(columns(width), (lines + 2) * lineSpacing);
        EXPECT_EQ(drawnLines(text), value.isEmpty() ? 0 : lines) << name;
        // In this fixed font every line has the same spacing, so the height is an exact multiple
        // of it.
        EXPECT_EQ(text.heightForWidth(columns(width)), lines * lineSpacing) << name;
        EXPECT_EQ(text.sizeHint().height(), text.heightForWidth(columns(width))) << name;
        // Reading the shown text needs the box at exactly its hinted height, as in a list row.
        text.resize(columns(width), text.heightForWidth(columns(width)));
        // What is shown must be a prefix of the value: nothing reordered or skipped.
        EXPECT_TRUE(value.startsWith(shownText(text))) << name;
    }

    // A long one-line command shows all it can: four full lines, every character up to the cut.
    text.setText(words.repeated(8));
    text.resize(columns(40), text.heightForWidth(columns(40)));
    const QString shown = shownText(text);
    // More than 120 characters means the cut falls inside the fourth line. At most 161 allows four
    // full lines plus one character.
    EXPECT_GT(shown.size(), 3 * 40);
    EXPECT_LE(shown.size(), 4 * 40 + 1);
}

/// A line holding CJK or emoji takes the height of its fallback font, which is taller than the
/// box's own: the box is as tall as its lines really are, so no line is cut.
TEST_F(SnippetTextTest, LinesWithCJKAndEmojiAreShownWhole) {
    // In the font of a row's box, whose fallbacks draw CJK and emoji.
    text.setFont(RecentRequestRow().commandText()->font());
    // The trailing descenders in gjpqy make a descent that is cut off show up in the measured
    // height.
    const QString mixed = QStringLiteral("echo 日本語 中文 emoji 🎉 gjpqy");
    const QString cases[] = {mixed, mixed + QStringLiteral("\n") + mixed,
                             (mixed + QLatin1Char(' ')).repeated(12),
                             QStringLiteral("plain\n한국어 출력\nplain")};
    for (const QString& value : cases) {
        const int width = columns(40);
        // QTextLayout breaks lines at QChar::LineSeparator, so the newlines are swapped for it to
        // get the same forced breaks.
        QTextLayout reference(QString(value).replace(QLatin1Char('\n'), QChar::LineSeparator), text.font());
        QTextOption wrapping;
        // The reference breaks at words where it can and anywhere else where it must, as the box
        // does.
        wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        reference.setTextOption(wrapping);
        reference.beginLayout();
        qreal needed = 0;
        // Only as many lines as the box shows add to the needed height.
        for (int line = 0; line < SnippetText::maximumLines; ++line) {
            QTextLine next = reference.createLine();
            if (!next.isValid()) {
                break;
            }
            next.setLineWidth(width);
            // Each line's height comes from its own fonts, fallbacks included, rounded up to whole
            // pixels before summing.
            needed += std::ceil(next.ascent() + next.descent());
        }
        reference.endLayout();
        text.setText(value);
        const std::string name = value.toStdString();
        // At least the summed line heights: the box may be taller, but no line may be clipped.
        EXPECT_GE(text.heightForWidth(width), needed) << name;
        // The height the list computes from extent must equal the height the widget asks for, or
        // rows and live widgets would differ.
        EXPECT_EQ(SnippetText::extent(value, text.font(), width).height, text.heightForWidth(width)) << name;
    }
    // The fallback fonts are taller than the box's: a box of such lines is taller than one of ASCII.
    text.setText(mixed);
    const int tall = text.heightForWidth(columns(80));
    text.setText(QStringLiteral("echo plain ascii gjpqy"));
    // The same width with ASCII only must need less height, which shows that the fallback fonts
    // are really used.
    EXPECT_GT(tall, text.heightForWidth(columns(80)));
}

TEST_F(SnippetTextTest, ACutBoxEndsInAnEllipsisAndCopiesTheWholeText) {
    const QString fourLines = QStringLiteral("one\ntwo\nthree\nfour");
    const QString sixLines = fourLines + QStringLiteral("\nfive\nsix");
    const QString oneLongLine = QStringLiteral("make -j8 test && ctest --output-on-failure ").repeated(20);
    const struct {
        QString value;
        bool cut;
    } cases[] = {{fourLines, false}, {sixLines, true}, {oneLongLine, true}, {QStringLiteral("ls"), false}};
    // Four lines fit exactly and are not cut. A fifth line, or one long line wrapping past four,
    // is cut.
    for (const auto& [value, cut] : cases) {
        text.setText(value);
        text.resize(columns(40), text.heightForWidth(columns(40)));
        EXPECT_EQ(endsInEllipsis(text), cut) << value.toStdString();
        EXPECT_EQ(shownText(text) != value, cut) << value.toStdString();
        text.selectAll();
        // The clipboard is primed first, so a copy that did nothing leaves "before" and fails.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // The copy takes the whole stored value, including what the cut hides.
        QTest::keySequence(&text, QKeySequence::Copy);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), value) << value.toStdString();
    }

    // The same four lines, once with more text after them: only the cut one draws the ellipsis.
    const auto picture = [&](const QString& value) {
        text.setText(value);
        text.resize(columns(40), text.heightForWidth(columns(40)));
        return text.grab().toImage();
    };
    const QImage whole = picture(fourLines);
    const QImage marked = picture(sixLines);
    ASSERT_EQ(whole.size(), marked.size());
    // Four equal lines in the fixed font put the top of the last line at three quarters of the
    // height.
    const int lastLineTop = marked.height() * 3 / 4;
    // "four" fills columns 0 to 3, so the ellipsis would be drawn in the two columns right after
    // it.
    const int ellipsisLeft = columns(4);
    EXPECT_NE(whole.copy(ellipsisLeft, lastLineTop, columns(2), marked.height() - lastLineTop),
              marked.copy(ellipsisLeft, lastLineTop, columns(2), marked.height() - lastLineTop));
}

// The long run of z's is cut, so the selection checks below cover both the shown part and the
// hidden rest.
TEST_F(SnippetTextTest, TheShownTextCanBeSelectedAndCopied) {
    text.setText(QStringLiteral("first line\nsecond ") + QString(200, u'z'));
    text.resize(columns(30), text.heightForWidth(columns(30)));
    // Shown on screen, so real mouse handling applies to the drags below.
    text.show();
    EXPECT_TRUE(endsInEllipsis(text));
    const QString shown = shownText(text);
    // The shown text keeps the newline between the lines and stops partway through the z's.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("first line\nsecond z")));
    EXPECT_LT(shown.size(), text.text().size());

    // A drag over the first line selects from where it started to where it ended.
    const int line = QFontMetrics(text.font()).lineSpacing();
    QTest::mousePress(&text, Qt::LeftButton, {}, QPoint(0, line / 2));
    // A move event carries no button of its own, while the left button is still reported as held.
    QMouseEvent move(QEvent::MouseMove, QPointF(columns(5), line / 2),
                     text.mapToGlobal(QPointF(columns(5), line / 2)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&text, &move);
    QTest::mouseRelease(&text, Qt::LeftButton, {}, QPoint(columns(5), line / 2));
    // From the left edge to five columns covers exactly the five characters of "first".
    EXPECT_EQ(text.selectedText(), QStringLiteral("first"));

    // A drag past the end of the last shown line takes in the rest of the text.
    QTest::mousePress(&text, Qt::LeftButton, {}, QPoint(0, line / 2));
    const QPointF end(text.width() - 1, text.height() - 1);
    QMouseEvent toEnd(QEvent::MouseMove, end, text.mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&text, &toEnd);
    QTest::mouseRelease(&text, Qt::LeftButton, {}, end.toPoint());
    // A drag ending past the last shown character selects the rest of the stored text too, not
    // just what is drawn.
    EXPECT_EQ(text.selectedText(), text.text());
}

using RecentRequestsViewTest = PagesTest;

// The row is shown, so isVisible reports which parts display() hid for this record.
TEST_F(RecentRequestsViewTest, RowWidgetShowsOnlyThePartsThatApplyAndTheBoxTextIsSelectable) {
    const RequestTimeTexts texts = pinnedTexts();
    MCPRequestRecord failed = record(ToolName::sendCommand, today, RequestStatus::rejected,
                                     SessionReference(UUID::random(), std::string("build")));
    failed.commandSummary = "rm -rf build";
    failed.error = testing::sampleError();

    RecentRequestRow row;
    row.display(RecentRequestRowContent::of(failed, texts));
    row.show();
    EXPECT_EQ(row.findChild<QLabel*>("toolName")->text(), QStringLiteral("terminal_send_command"));
    EXPECT_EQ(row.findChild<QLabel*>("status")->text(), QStringLiteral("rejected"));
    EXPECT_EQ(row.findChild<QLabel*>("target")->text(), QStringLiteral("build"));
    EXPECT_EQ(row.commandText()->text(), QStringLiteral("rm -rf build"));
    EXPECT_TRUE(row.commandText()->isVisible());
    // A rejected command without an output preview hides the output box.
    EXPECT_FALSE(namedChild<SnippetText>(row, QStringLiteral("outputValue"))->isVisible());
    EXPECT_FALSE(row.findChild<QLabel*>("deliveryNote")->isVisible());
    EXPECT_FALSE(row.findChild<QLabel*>("completed")->isVisible());
    EXPECT_TRUE(row.findChild<QLabel*>("errorCode")->isVisible());
    EXPECT_EQ(row.findChild<QLabel*>("errorCode")->text(), QStringLiteral("SESSION_NOT_FOUND"));
    // The error code is drawn in plain red, which the pixel test below also relies on.
    EXPECT_EQ(row.findChild<QLabel*>("errorCode")->palette().color(QPalette::WindowText), QColor(Qt::red));
    // None of the error's message is shown anywhere in the row.
    for (const QLabel* label : row.findChildren<QLabel*>()) {
        // The error's message holds "not found". No label may show it, only the code.
        EXPECT_FALSE(label->text().contains(QStringLiteral("not found"))) << label->text().toStdString();
    }
}

// setRecords returns whether the model changed, and it reports the smallest change: single-row
// updates, insertions at the top, removals at the bottom, or else a reset.
TEST_F(RecentRequestsViewTest, EqualListsRebuildNothingAndChangesKeepThePlace) {
    RecentRequestsView view;
    std::vector<MCPRequestRecord> records;
    for (int index = 0; index < 5; ++index) {
        records.push_back(
            record(ToolName::status, today - std::chrono::seconds(index), RequestStatus::processing));
    }
    ASSERT_TRUE(view.setRecords(records));
    EXPECT_EQ(view.model()->rowCount(), 5);

    // The spies attach after the first fill, so they count only later updates.
    QSignalSpy resets(view.model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(view.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(view.model(), &QAbstractItemModel::dataChanged);
    // An identical list changes nothing and emits no signal at all.
    EXPECT_FALSE(view.setRecords(records));
    EXPECT_EQ(resets.count() + inserted.count() + changed.count(), 0);

    // A completion changes that row alone.
    records[2].status = RequestStatus::readComplete;
    EXPECT_TRUE(view.setRecords(records));
    ASSERT_EQ(changed.count(), 1);
    // The first argument of dataChanged is the top-left index, here row 2.
    EXPECT_EQ(changed.front().front().toModelIndex().row(), 2);
    EXPECT_EQ(resets.count(), 0);

    // New records in front are inserted above the others.
    std::vector<MCPRequestRecord> grown = {
        record(ToolName::sendKey, today + std::chrono::seconds(5), RequestStatus::processing),
        record(ToolName::sendKey, today + std::chrono::seconds(4), RequestStatus::processing)};
    // Two new records in front of the five old ones: seven in all.
    grown.insert(grown.end(), records.begin(), records.end());
    EXPECT_TRUE(view.setRecords(grown));
    ASSERT_EQ(inserted.count(), 1);
    // rowsInserted carries parent, first and last, so rows 0 to 1 were inserted.
    EXPECT_EQ(inserted.front()[1].toInt(), 0);
    EXPECT_EQ(inserted.front()[2].toInt(), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(view.requests().records(), grown);

    // The oldest pruned at the bottom while a new one arrives at the top.
    QSignalSpy removed(view.model(), &QAbstractItemModel::rowsRemoved);
    std::vector<MCPRequestRecord> pruned = {
        record(ToolName::sendKey, today + std::chrono::seconds(6), RequestStatus::processing)};
    // One new record in front of the first five of the seven. The last two old rows are dropped.
    pruned.insert(pruned.end(), grown.begin(), grown.end() - 2);
    EXPECT_TRUE(view.setRecords(pruned));
    ASSERT_EQ(removed.count(), 1);
    // The removed range is 5 to 6, counted in the list before the new row arrives at the top.
    EXPECT_EQ(removed.front()[1].toInt(), 5);
    EXPECT_EQ(removed.front()[2].toInt(), 6);
    // One insertion earlier and this one make two.
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(view.requests().records(), pruned);
    grown = pruned;

    // Anything else is a new list.
    std::vector<MCPRequestRecord> reordered = grown;
    // A swap in the middle is neither an insertion at the top nor a removal at the bottom, so the
    // whole model is reset.
    std::swap(reordered[1], reordered[2]);
    EXPECT_TRUE(view.setRecords(reordered));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(view.requests().records(), reordered);
    // An empty list still counts as a change and leaves no rows.
    EXPECT_TRUE(view.setRecords({}));
    EXPECT_EQ(view.model()->rowCount(), 0);
}

TEST_F(RecentRequestsViewTest, EachRowIsDrawnInsideItsOwnPlace) {
    // Only the second of three rows has an error; its red code must be drawn within that row.
    MCPRequestRecord rejected = record(ToolName::sendCommand, today, RequestStatus::rejected);
    rejected.error = testing::sampleError();
    RecentRequestsView view;
    // The first and third rows have no error, so any red drawn there would come from the middle
    // row bleeding out.
    view.setRecords({record(ToolName::status, today, RequestStatus::readComplete), rejected,
                     record(ToolName::status, today, RequestStatus::readComplete)});
    view.resize(600, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage drawn = view.viewport()->grab().toImage();
    const QRect errorRow = view.visualRect(view.model()->index(1, 0));
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor pixel = drawn.pixelColor(x, y);
            // Strongly red pixels only, so anti-aliased edges of the dark text do not count.
            if (pixel.red() > 200 && pixel.green() < 90 && pixel.blue() < 90) {
                // Grabbed pixels are physical, while visualRect is in logical coordinates.
                // Dividing by the device pixel ratio maps one to the other.
                ++(errorRow.contains(QPoint(x, y) / drawn.devicePixelRatio()) ? inside : outside);
            }
        }
    }
    // More than ten pixels shows the code was really drawn, not just a stray pixel.
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);
}

TEST_F(RecentRequestsViewTest, TheRowUnderThePointerIsLiveForSelection) {
    const RequestTimeTexts texts = pinnedTexts();
    RecentRequestsView view(nullptr, texts);
    MCPRequestRecord read = record(ToolName::readOutput, today, RequestStatus::readComplete);
    read.outputPreview = "hello\nworld";
    view.setRecords({read, record(ToolName::status, today, RequestStatus::readComplete)});
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const QRect first = view.visualRect(view.model()->index(0, 0));
    ASSERT_GT(first.height(), 0);
    // Emitting entered acts as the pointer moving onto the row, and the view then places a live
    // row widget there.
    emit view.entered(view.model()->index(0, 0));
    auto* live = qobject_cast<RecentRequestRow*>(view.indexWidget(view.model()->index(0, 0)));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(namedChild<SnippetText>(live, QStringLiteral("outputValue"))->text(),
              QStringLiteral("hello\nworld"));
    // The live widget sits exactly where the painted row was.
    EXPECT_EQ(live->geometry().top(), first.top());

    emit view.entered(view.model()->index(1, 0));
    // Only one row is live at a time: entering another removes the previous widget.
    EXPECT_EQ(view.indexWidget(view.model()->index(0, 0)), nullptr);
    EXPECT_NE(view.indexWidget(view.model()->index(1, 0)), nullptr);
}

TEST_F(RecentRequestsViewTest, ARowLooksTheSameWithAndWithoutThePointerAndHasNoTooltip) {
    const RequestTimeTexts texts = pinnedTexts();
    MCPRequestRecord rejected = record(ToolName::sendCommand, today, RequestStatus::rejected,
                                       SessionReference(UUID::random(), std::string("build")));
    rejected.commandSummary = "cmake --build build -j8 && ctest --test-dir build --output-on-failure -j6";
    rejected.error = testing::sampleError();
    MCPRequestRecord read = record(ToolName::readOutput, today, RequestStatus::readComplete);
    read.outputPreview = "one\ntwo";
    RecentRequestsView view(nullptr, texts);
    view.setRecords({record(ToolName::status, today, RequestStatus::readComplete), rejected, read});
    view.resize(420, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Pending events are processed first so layout and painting have settled. RGB32 removes format
    // differences between grabs.
    const auto picture = [&](int row) {
        QCoreApplication::processEvents();
        const QRect place = view.visualRect(view.model()->index(row, 0));
        return view.viewport()->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
    };
    for (const int row : {1, 2}) {
        // First the pointer goes to another row, so this row is painted rather than live.
        emit view.entered(view.model()->index(row == 1 ? 2 : 1, 0));
        const QImage drawn = picture(row);
        emit view.entered(view.model()->index(row, 0));
        ASSERT_NE(view.indexWidget(view.model()->index(row, 0)), nullptr);
        // The live widget must draw pixel for pixel what the painted row drew.
        EXPECT_TRUE(drawn == picture(row)) << "row " << row << " under the pointer";
        emit view.entered(view.model()->index(0, 0));
        EXPECT_TRUE(drawn == picture(row)) << "row " << row << " after the pointer left";
    }
    for (int row = 0; row < view.model()->rowCount(); ++row) {
        // No row offers a tooltip through the model.
        EXPECT_FALSE(view.model()->index(row, 0).data(Qt::ToolTipRole).isValid()) << row;
    }
}

TEST_F(RecentRequestsViewTest, ALongCommandWrapsAndItsRowFollowsTheWidth) {
    const RequestTimeTexts texts = pinnedTexts();
    MCPRequestRecord shortCommand = record(ToolName::sendCommand, today, RequestStatus::delivered);
    shortCommand.commandSummary = "ls";
    MCPRequestRecord longCommand = shortCommand;
    // A new id keeps the two records distinct even though they share every other field.
    longCommand.requestId = UUID::random();
    longCommand.commandSummary =
        "rsync -av --delete --exclude build --exclude .git ./ backup-host:/srv/backups/projects/corvane/ "
        "&& echo the-whole-command-is-visible-up-to-here";
    RecentRequestsView view(nullptr, texts);
    view.setRecords({shortCommand, longCommand});
    view.resize(420, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();

    const auto height = [&](int row) { return view.visualRect(view.model()->index(row, 0)).height(); };
    const int narrow = height(1);
    // At this width the long command wraps, so its row is taller than the one-line row.
    EXPECT_GT(narrow, height(0));

    // The live row shows the same lines in the same height.
    emit view.entered(view.model()->index(1, 0));
    auto* live = qobject_cast<RecentRequestRow*>(view.indexWidget(view.model()->index(1, 0)));
    ASSERT_NE(live, nullptr);
    QCoreApplication::processEvents();
    // The live row takes the height the list measured for it.
    EXPECT_EQ(live->height(), narrow);
    SnippetText& command = *live->commandText();
    const SnippetText::Extent lines = SnippetText::extent(command.text(), command.font(), command.width());
    EXPECT_GT(lines.lines, 1);
    // The command box is exactly as tall as extent says for its text, font and width.
    EXPECT_EQ(command.height(), lines.height);
    // All of the long command fits within four lines here, so the whole text is shown uncut.
    EXPECT_EQ(shownText(command), QString::fromStdString(*longCommand.commandSummary));

    view.resize(1400, 600);
    // Row heights follow the width only once relayout runs, so the test waits for the change.
    ASSERT_TRUE(testing::waitUntil([&] { return height(1) < narrow; }));
    // At this width the long command fits on one line, so both rows have the same height.
    EXPECT_EQ(height(1), height(0));
}

} // namespace
} // namespace corvane
