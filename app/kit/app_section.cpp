/*
 * Maps each sidebar section to the symbol name of its row.
 */
#include "kit/app_section.hpp"

namespace corvane {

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
    // Reached only for a value outside the enumeration, which falls back to the dashboard's
    // symbol.
    return "gauge";
}

} // namespace corvane
