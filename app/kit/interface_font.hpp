#pragma once

#include <QFont>

namespace corvane {

/// The interface's text font: the platform's font family, with Noto Sans CJK KR after it for Hangul.
/// Where the platform names only a generic family ("Sans Serif"), which fontconfig resolves by the
/// user's language (under a Korean locale to a Korean font whose full stops sit like commas), DejaVu
/// Sans takes its place.
QFont interfaceFont(const QFont& platformFont);

/// The monospaced font for code and paths at `pointSize`: the platform's fixed-pitch family (DejaVu
/// Sans Mono in place of a generic one), with Noto Sans Mono CJK KR after it for Hangul.
QFont monospaceFont(qreal pointSize);

/// Makes `interfaceFont` the application's font. Call once, after the QApplication exists.
void useInterfaceFont();

} // namespace corvane
