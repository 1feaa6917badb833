#include "shell/symbol_icon.hpp"

#include <QApplication>
#include <array>

namespace corvane {

namespace {

// Theme names are the freedesktop standard icon names.
constexpr std::array<SymbolIconMapping, 24> symbolTable = {{
    {"terminal.fill", "utilities-terminal", QStyle::SP_ComputerIcon},
    {"terminal", "utilities-terminal", QStyle::SP_ComputerIcon},
    {"pause.circle", "media-playback-pause", QStyle::SP_MediaPause},
    {"gauge", "utilities-system-monitor", QStyle::SP_FileDialogInfoView},
    {"clock.arrow.circlepath", "document-open-recent", QStyle::SP_BrowserReload},
    {"gearshape", "preferences-system", QStyle::SP_FileDialogDetailedView},
    {"questionmark.circle", "help-browser", QStyle::SP_DialogHelpButton},
    {"bolt.horizontal", "network-transmit-receive", QStyle::SP_CommandLink},
    {"link", "insert-link", QStyle::SP_DriveNetIcon},
    {"clock", "appointment-soon", QStyle::SP_FileDialogContentsView},
    {"lock.shield", "security-high", QStyle::SP_MessageBoxInformation},
    {"macwindow", "window-new", QStyle::SP_TitleBarNormalButton},
    {"rectangle.stack", "view-list-details", QStyle::SP_FileDialogListView},
    {"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload},
    {"checkmark.shield", "security-medium", QStyle::SP_DialogApplyButton},
    {"hand.raised", "security-low", QStyle::SP_MessageBoxInformation},
    {"figure.wave", "preferences-desktop-accessibility", QStyle::SP_MessageBoxInformation},
    {"camera.viewfinder", "camera-photo", QStyle::SP_DesktopIcon},
    {"globe", "internet-web-browser", QStyle::SP_DriveNetIcon},
    {"doc.on.doc", "edit-copy", QStyle::SP_FileIcon},
    {"trash", "edit-delete", QStyle::SP_TrashIcon},
    {"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    {"arrow.down.circle", "software-update-available", QStyle::SP_ArrowDown},
}};

} // namespace

std::optional<SymbolIconMapping> symbolIconMapping(std::string_view symbol) {
    for (const SymbolIconMapping& mapping : symbolTable) {
        if (mapping.symbol == symbol) {
            return mapping;
        }
    }
    return std::nullopt;
}

QIcon symbolIcon(std::string_view symbol) {
    const std::optional<SymbolIconMapping> mapping = symbolIconMapping(symbol);
    if (!mapping) {
        return {};
    }
    QIcon fallback = QApplication::style() ? QApplication::style()->standardIcon(mapping->fallback) : QIcon();
    return QIcon::fromTheme(QString::fromLatin1(mapping->themeName), fallback);
}

} // namespace corvane
