/*
 * Maps symbol names to freedesktop theme icons with a widget-style fallback, and wraps each icon
 * in an engine that paints at exactly the requested size. The first symbolIcon call for a known
 * name prepares the theme once. It adds the XDG icon folders to Qt's search path and makes the
 * symbol theme the fallback. It also switches the application to that theme when the desktop theme
 * lacks any mapped icon. symbolIconMapping searches the table linearly, and symbolIconMappings
 * exposes the whole table.
 */
#include "shell/symbol_icon.hpp"

#include <QApplication>
#include <QDir>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStringList>

namespace corvane {

namespace {

// Theme names are freedesktop icon names as the symbol theme spells them.
constexpr SymbolIconMapping symbolTable[] = {
    {"terminal.fill", "utilities-terminal", QStyle::SP_ComputerIcon},
    {"terminal", "akonadiconsole", QStyle::SP_ComputerIcon},
    {"pause.circle", "media-playback-paused", QStyle::SP_MediaPause},
    {"gauge", "speedometer", QStyle::SP_FileDialogInfoView},
    {"clock.arrow.circlepath", "view-history", QStyle::SP_BrowserReload},
    {"gearshape", "configure", QStyle::SP_FileDialogDetailedView},
    {"questionmark.circle", "question", QStyle::SP_DialogHelpButton},
    {"bolt.horizontal", "network-connect", QStyle::SP_CommandLink},
    {"link", "link", QStyle::SP_DriveNetIcon},
    {"clock", "clock", QStyle::SP_FileDialogContentsView},
    {"lock.shield", "preferences-security", QStyle::SP_MessageBoxInformation},
    {"macwindow", "window", QStyle::SP_TitleBarNormalButton},
    {"rectangle.stack", "window-duplicate", QStyle::SP_FileDialogListView},
    {"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload},
    {"checkmark.shield", "security-high", QStyle::SP_DialogApplyButton},
    {"hand.raised", "hand", QStyle::SP_MessageBoxInformation},
    {"figure.wave", "preferences-desktop-accessibility", QStyle::SP_MessageBoxInformation},
    {"camera.viewfinder", "camera-photo", QStyle::SP_DesktopIcon},
    {"globe", "globe", QStyle::SP_DriveNetIcon},
    {"doc.on.doc", "edit-copy", QStyle::SP_FileIcon},
    {"trash", "edit-delete", QStyle::SP_TrashIcon},
    {"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    {"arrow.down.circle", "download", QStyle::SP_ArrowDown},
    {"hourglass", "chronometer", QStyle::SP_BrowserStop},
    {"arrow.up.forward.app", "debug-run", QStyle::SP_ArrowForward},
    {"app.badge.checkmark", "install", QStyle::SP_DialogApplyButton},
    {"checkmark.circle", "dialog-ok", QStyle::SP_DialogYesButton},
    {"macwindow.badge.plus", "window-new", QStyle::SP_TitleBarMaxButton},
    {"paperplane", "document-send", QStyle::SP_ArrowForward},
    {"keyboard", "input-keyboard", QStyle::SP_ComputerIcon},
    {"text.alignleft", "format-justify-left", QStyle::SP_FileDialogDetailedView},
    {"eye", "view-visible", QStyle::SP_FileDialogContentsView},
};

/// Draws its source at exactly the size asked for. A theme icon from a fixed-size folder reports and
/// paints that folder's size (a 16 px glyph centred in a 64 px slot) and never scales a bitmap up.
class SlotSizedIconEngine : public QIconEngine {
public:
    // An invalid default colour leaves the selected mode to the source icon's own drawing.
    explicit SlotSizedIconEngine(QIcon source, QColor selectedColour = {})
        : source_(std::move(source)), selectedColour_(selectedColour) {}

    // Reports the requested size unchanged, so layouts reserve exactly the slot they asked for
    // rather than the theme folder's fixed size.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    // Plain pixmaps go through the same path as high-DPI ones, at scale 1.0.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        if (size.isEmpty()) {
            return {};
        }
        // This is the pixel size the result must have; for example, a 32x32 request at scale 2
        // gives 64x64.
        const QSize device = (QSizeF(size) * scale).toSize();
        const bool coloured = mode == QIcon::Selected && selectedColour_.isValid();
        // When tinting, the Normal image is fetched because its shape is then recoloured; the
        // theme's selected look is not used.
        QPixmap drawn = source_.pixmap(size, scale, coloured ? QIcon::Normal : mode, state);
        if (!drawn.isNull() && drawn.size() != device) {
            // A source drawn at another size, such as a 16 px glyph for a 64 px request, is scaled
            // smoothly. With KeepAspectRatio, a non-square source can end up smaller than device
            // in one direction.
            drawn = drawn.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        if (coloured && !drawn.isNull()) {
            QPainter painter(&drawn);
            // SourceIn keeps the drawn alpha and replaces every colour, so the symbol's shape
            // becomes one flat colour.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(drawn.rect(), selectedColour_);
        }
        // Setting the ratio makes Qt treat the device-sized pixmap as the requested size in
        // logical pixels.
        drawn.setDevicePixelRatio(scale);
        return drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // A painter with no device paints at ratio 1.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap drawn = scaledPixmap(rect.size(), mode, state, scale);
        painter->drawPixmap(rect, drawn);
    }

    // The clone copies the source and the colour, so a copied icon keeps the same tint.
    QIconEngine* clone() const override { return new SlotSizedIconEngine(*this); }
    QString key() const override { return QStringLiteral("SlotSizedIconEngine"); }
    QString iconName() override { return source_.name(); }
    bool isNull() override { return source_.isNull(); }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return source_.availableSizes(mode, state);
    }

private:
    QIcon source_;
    /// The one colour the symbol is drawn in when selected; none keeps the theme's selected look.
    QColor selectedColour_;
};

// Lists icon folders in XDG order: the user data home (which defaults to ~/.local/share), then
// ~/.icons, then each XDG_DATA_DIRS entry. When that variable is empty or unset,
// /usr/local/share:/usr/share is used.
QStringList xdgIconFolders() {
    QStringList folders;
    const QString dataHome =
        qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    folders << dataHome + QStringLiteral("/icons") << QDir::homePath() + QStringLiteral("/.icons");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) {
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    // SkipEmptyParts drops the empty entries left by doubled or trailing colons, so no bare
    // "/icons" path is added.
    for (const QString& folder : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        folders << folder + QStringLiteral("/icons");
    }
    return folders;
}

} // namespace

std::span<const SymbolIconMapping> symbolIconMappings() {
    return symbolTable;
}

std::optional<SymbolIconMapping> symbolIconMapping(std::string_view symbol) {
    for (const SymbolIconMapping& mapping : symbolTable) {
        if (mapping.symbol == symbol) {
            return mapping;
        }
    }
    return std::nullopt;
}

void useSymbolIconTheme() {
    // Qt finds themes only on the search path its platform reports; the offscreen platform reports none.
    QStringList searchPaths = QIcon::themeSearchPaths();
    // Folders already on Qt's path are not added twice, and the platform's own folders keep their
    // place at the front.
    for (const QString& folder : xdgIconFolders()) {
        if (!searchPaths.contains(folder)) {
            searchPaths << folder;
        }
    }
    QIcon::setThemeSearchPaths(searchPaths);
    const QString theme = QString::fromLatin1(symbolIconThemeName);
    // As the fallback theme, the symbol theme serves any name the desktop theme lacks, even while
    // the desktop theme stays current.
    QIcon::setFallbackThemeName(theme);

    const QString desktopTheme = QIcon::themeName();
    // An unset theme or plain hicolor counts as lacking symbols without any lookup.
    bool desktopHasEverySymbol = !desktopTheme.isEmpty() && desktopTheme != QStringLiteral("hicolor");
    // The loop stops at the first missing icon, because one absent name is enough to switch the
    // whole application to the symbol theme.
    for (const SymbolIconMapping& mapping : symbolTable) {
        if (!desktopHasEverySymbol) {
            break;
        }
        desktopHasEverySymbol = QIcon::hasThemeIcon(QString::fromLatin1(mapping.themeName));
    }
    if (!desktopHasEverySymbol) {
        QIcon::setThemeName(theme);
    }
}

QIcon symbolIcon(std::string_view symbol) {
    return symbolIcon(symbol, QColor());
}

QIcon symbolIcon(std::string_view symbol, const QColor& selectedColour) {
    const std::optional<SymbolIconMapping> mapping = symbolIconMapping(symbol);
    if (!mapping) {
        return {};
    }
    // A function-local static runs the theme setup once, before any theme icon is resolved;
    // unknown names return before it and never trigger it.
    static const bool themeReady = [] {
        useSymbolIconTheme();
        return true;
    }();
    (void)themeReady;
    // When no style is available, the fallback is an empty icon.
    QIcon fallback = QApplication::style() ? QApplication::style()->standardIcon(mapping->fallback) : QIcon();
    // fromTheme returns the fallback when the theme has no icon of that name. Either way, the
    // engine then controls the sizing and tint.
    return QIcon(new SlotSizedIconEngine(QIcon::fromTheme(QString::fromLatin1(mapping->themeName), fallback),
                                         selectedColour));
}

} // namespace corvane
