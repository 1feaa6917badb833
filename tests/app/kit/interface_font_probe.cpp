// Prints the fonts the application ends up with in this process's environment: the interface font as
// asked for and as resolved, the font a Hangul text is drawn in, and the Help page's code font.
#include "help/help_view.hpp"
#include "kit/interface_font.hpp"
#include "settings/mcp_connection_configuration.hpp"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QRawFont>
#include <QTextLayout>
#include <cstdio>

namespace {

QString drawnFamily(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.front().rawFont().familyName();
}

void print(const char* key, const QString& value) {
    std::printf("%s=%s\n", key, value.toUtf8().constData());
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    corvane::useInterfaceFont();
    const QFont font = QApplication::font();
    print("first", font.families().value(0));
    print("resolved", QFontInfo(font).family());
    print("latin", drawnFamily(QStringLiteral("Terminal.app"), font));
    print("hangul", drawnFamily(QStringLiteral("한국어"), font));

    corvane::HelpView help(corvane::MCPConnectionConfiguration::runningCopy());
    const auto* code = help.findChild<QLabel*>(QStringLiteral("codeText"));
    if (!code) {
        return 1;
    }
    print("code", QFontInfo(code->font()).family());
    print("codeFixed", QFontInfo(code->font()).fixedPitch() ? QStringLiteral("yes") : QStringLiteral("no"));
    print("codeSize", QString::number(code->font().pointSizeF()));
    print("bodySize", QString::number(font.pointSizeF()));
    return 0;
}
