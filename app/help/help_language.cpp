/*
 * Names the Help page's languages, gives each a raw value and a native display name, and picks a
 * default from the system's preferred user-interface languages.
 */
#include "help/help_language.hpp"

#include <QLocale>

namespace corvane {

std::string_view rawValue(HelpLanguage language) {
    switch (language) {
    case HelpLanguage::english:
        return "english";
    case HelpLanguage::korean:
        return "korean";
    }
    return "english";
}

QString displayName(HelpLanguage language) {
    return language == HelpLanguage::korean ? QStringLiteral("한국어") : QStringLiteral("English");
}

HelpLanguage helpLanguageFor(const QStringList& preferredLanguages) {
    // Only the first preference counts, and the check is case-sensitive: ["ko-KR", "en"] gives
    // Korean, while ["en-US", "ko"] gives English.
    if (!preferredLanguages.isEmpty() && preferredLanguages.front().startsWith(QStringLiteral("ko"))) {
        return HelpLanguage::korean;
    }
    return HelpLanguage::english;
}

HelpLanguage systemDefaultHelpLanguage() {
    return helpLanguageFor(QLocale::system().uiLanguages());
}

} // namespace corvane
