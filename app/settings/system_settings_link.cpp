/*
 * Maps each SystemSettingsLink case to a privacy pane address in the x-apple.systempreferences
 * scheme, and opens that address through QDesktopServices.
 */
#include "settings/system_settings_link.hpp"

#include <QDesktopServices>

namespace corvane {

QUrl url(SystemSettingsLink link) {
    switch (link) {
    case SystemSettingsLink::accessibility:
        return QUrl(
            QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"));
    case SystemSettingsLink::automation:
        return QUrl(
            QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"));
    case SystemSettingsLink::screenRecording:
        return QUrl(
            QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"));
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer;
    // the empty QUrl then goes to the opener.
    return {};
}

void open(SystemSettingsLink link) {
    QDesktopServices::openUrl(url(link));
}

} // namespace corvane
