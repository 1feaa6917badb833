#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <string_view>

namespace corvane {

/// The languages the Help page is written in.
enum class HelpLanguage { english, korean };

inline constexpr std::array<HelpLanguage, 2> allHelpLanguages = {HelpLanguage::english, HelpLanguage::korean};

std::string_view rawValue(HelpLanguage language);

/// The name of the language in its own script, the same whichever language the page shows.
QString displayName(HelpLanguage language);

/// Korean when the first of the preferred languages begins with "ko", else English (also for none).
HelpLanguage helpLanguageFor(const QStringList& preferredLanguages);

/// The language for the user's preferred user-interface languages (LANGUAGE, LC_ALL, LC_MESSAGES,
/// LANG on this platform).
HelpLanguage systemDefaultHelpLanguage();

} // namespace corvane
