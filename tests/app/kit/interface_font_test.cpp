/*
 * Runs a separate probe executable, whose path comes from CORVANE_INTERFACE_FONT_PROBE, under a
 * neutral locale and a Korean one, and parses its key=value output. It checks that the interface
 * font, its font for Hangul and the Help code font come out the same under both locales. The
 * second test calls interfaceFont and monospaceFont in this process instead.
 */
#include "kit/interface_font.hpp"
#include "qt_support/qt_test_support.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QMap>
#include <QProcess>
#include <gtest/gtest.h>

namespace corvane {
namespace {

/// The probe's report of the fonts it ended up with under `lang`.
QMap<QString, QString> fontsUnder(const QString& lang) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These variables override LANG for the locale or its categories, so they are removed and LANG
    // alone decides.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "FC_LANG"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("LANG"), lang);
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(CORVANE_INTERFACE_FONT_PROBE), {});
    // EXPECT rather than ASSERT, so that whatever the probe printed is still parsed and compared
    // after a timeout or a failure.
    EXPECT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    QMap<QString, QString> report;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without a key, including the empty one after the final newline; "code=DejaVu
        // Sans Mono" gives key "code" and value "DejaVu Sans Mono".
        if (equals > 0) {
            report.insert(line.left(equals), line.mid(equals + 1));
        }
    }
    return report;
}

TEST(InterfaceFontTest, AKoreanLocaleKeepsTheInterfaceFontAndUsesTheKoreanFontOnlyForHangul) {
    testing::testApplication();
    // The Korean checks are meaningless without this family installed, so the test is skipped
    // rather than failed.
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK KR"))) {
        GTEST_SKIP() << "fonts-noto-cjk is not installed";
    }
    const QMap<QString, QString> english = fontsUnder(QStringLiteral("C.UTF-8"));
    const QMap<QString, QString> korean = fontsUnder(QStringLiteral("ko_KR.UTF-8"));
    // Both locales must yield the same families for every entry.
    for (const auto* report : {&english, &korean}) {
        EXPECT_EQ(report->value(QStringLiteral("first")), QStringLiteral("DejaVu Sans"));
        EXPECT_EQ(report->value(QStringLiteral("resolved")), QStringLiteral("DejaVu Sans"));
        EXPECT_EQ(report->value(QStringLiteral("latin")), QStringLiteral("DejaVu Sans"))
            << "full stops are drawn in the interface font";
        EXPECT_EQ(report->value(QStringLiteral("hangul")), QStringLiteral("Noto Sans CJK KR"));
        EXPECT_EQ(report->value(QStringLiteral("code")), QStringLiteral("DejaVu Sans Mono"));
        EXPECT_EQ(report->value(QStringLiteral("codeFixed")), QStringLiteral("yes"));
    }
    // Sizes are compared across the two locales rather than against fixed numbers.
    EXPECT_EQ(korean.value(QStringLiteral("codeSize")), english.value(QStringLiteral("codeSize")))
        << "the Help code blocks keep their size";
    EXPECT_EQ(korean.value(QStringLiteral("bodySize")), english.value(QStringLiteral("bodySize")));
}

TEST(InterfaceFontTest, AnInstalledFamilyStaysFirstAndAGenericOneIsReplaced) {
    testing::testApplication();
    struct Case {
        QString platform;
        QString first;
    };
    // A generic family is replaced by DejaVu Sans, while an installed one such as DejaVu Serif
    // stays first; either way the Korean family follows it.
    const Case cases[] = {
        {QStringLiteral("Sans Serif"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVu Serif")},
    };
    for (const Case& c : cases) {
        const QFont font = interfaceFont(QFont(c.platform, 11));
        EXPECT_EQ(font.families(), QStringList({c.first, QStringLiteral("Noto Sans CJK KR")}))
            << c.platform.toStdString();
        EXPECT_EQ(font.pointSize(), 11);
    }
    // The fractional size 9.5 must be kept exactly.
    const QFont code = monospaceFont(9.5);
    EXPECT_EQ(code.families().value(0), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_DOUBLE_EQ(code.pointSizeF(), 9.5);
    EXPECT_TRUE(QFontInfo(code).fixedPitch());
}

} // namespace
} // namespace corvane
