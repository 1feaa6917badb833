/*
 * Works out how many terminal cells a code point takes. It asks the C library's wcwidth under a
 * UTF-8 character-type locale that is made once and then kept. When no such locale can be made, it
 * falls back to small built-in tables of combining and wide ranges.
 */
#include "capture/character_width.hpp"

#include <clocale>
#include <cwchar>
#include <locale.h>

namespace corvane {

namespace {

// Used only when no UTF-8 locale is installed: the main wide blocks.
bool inWideBlock(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Consulted only on the fallback path; these code points take no cell of their own and join the
// character before them.
bool isCombining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0x20D0 && c <= 0x20FF);
}

// Made once on the first call (a function-local static, so its initialisation is thread-safe) and
// never freed. It is null when neither locale is installed, which sends every later call to the
// tables.
locale_t utf8Locale() {
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (l == static_cast<locale_t>(nullptr))
            l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return locale;
}

} // namespace

int characterWidth(char32_t character) {
    // C0 and C1 control characters cannot be printed and take one cell each, so they show as a
    // fallback box.
    if (character < 0x20 || (character >= 0x7F && character < 0xA0))
        return 1;
    if (character < 0x7F)
        return 1;
    if (const locale_t locale = utf8Locale(); locale != static_cast<locale_t>(nullptr)) {
        // uselocale changes only the calling thread's locale, and the previous one is put back, so
        // the caller's own locale is left as it was.
        const locale_t previous = uselocale(locale);
        const int width = wcwidth(static_cast<wchar_t>(character));
        uselocale(previous);
        // wcwidth gives -1 for characters it cannot print; those count as one cell. Any width
        // above 2 is capped at 2.
        if (width >= 0)
            return width > 2 ? 2 : width;
        return 1;
    }
    if (isCombining(character))
        return 0;
    return inWideBlock(character) ? 2 : 1;
}

} // namespace corvane
