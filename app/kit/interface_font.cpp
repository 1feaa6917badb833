#include "kit/interface_font.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

namespace corvane {

namespace {

/// `family` when it names an installed font, else `standIn`. A generic name ("Sans Serif",
/// "Monospace") resolves to another family, chosen by the language of the locale.
QString installedFamily(const QString& family, const char* standIn) {
    return QFontInfo(QFont(family)).family() == family ? family : QString::fromLatin1(standIn);
}

} // namespace

QFont interfaceFont(const QFont& platformFont) {
    QFont font = platformFont;
    font.setFamilies(
        {installedFamily(platformFont.family(), "DejaVu Sans"), QStringLiteral("Noto Sans CJK KR")});
    return font;
}

QFont monospaceFont(qreal pointSize) {
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QFont font = fixed;
    font.setFamilies(
        {installedFamily(fixed.family(), "DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK KR")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(pointSize);
    return font;
}

void useInterfaceFont() {
    QApplication::setFont(interfaceFont(QApplication::font()));
}

} // namespace corvane
