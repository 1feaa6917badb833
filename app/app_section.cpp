/*
 * Maps each main-window section to its sidebar text and symbol name, and maps text back to a
 * section by scanning allAppSections.
 */
#include "app_section.hpp"

namespace corvane {

std::string_view rawValue(AppSection section) {
    switch (section) {
    case AppSection::dashboard:
        return "Dashboard";
    case AppSection::sessions:
        return "Sessions";
    case AppSection::history:
        return "History";
    case AppSection::settings:
        return "Settings";
    case AppSection::help:
        return "Help";
    }
    // Reached only for a value outside the enum; it falls back to the dashboard's text.
    return "Dashboard";
}

// The match is exact and case-sensitive: "sessions" gives nullopt, while "Sessions" gives
// AppSection::sessions.
std::optional<AppSection> appSectionFromRawValue(std::string_view text) {
    for (AppSection section : allAppSections) {
        if (rawValue(section) == text) {
            return section;
        }
    }
    return std::nullopt;
}

std::string_view symbolName(AppSection section) {
    switch (section) {
    case AppSection::dashboard:
        return "gauge";
    case AppSection::sessions:
        return "terminal";
    case AppSection::history:
        return "clock.arrow.circlepath";
    case AppSection::settings:
        return "gearshape";
    case AppSection::help:
        return "questionmark.circle";
    }
    return "gauge";
}

} // namespace corvane
