#include "kit/symbol_icon.hpp"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <algorithm>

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
    {"lock.shield", "object-locked", QStyle::SP_MessageBoxInformation},
    {"macwindow", "window", QStyle::SP_TitleBarNormalButton},
    {"rectangle.stack", "window-duplicate", QStyle::SP_FileDialogListView},
    {"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload},
    {"checkmark.shield", "security-high-symbolic", QStyle::SP_DialogApplyButton},
    {"hand.raised", "hand", QStyle::SP_MessageBoxInformation},
    {"figure.wave", "user", QStyle::SP_MessageBoxInformation},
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
    {"paperplane", "document-send-symbolic", QStyle::SP_ArrowForward},
    {"keyboard", "input-keyboard", QStyle::SP_ComputerIcon},
    {"text.alignleft", "format-justify-left", QStyle::SP_FileDialogDetailedView},
    {"eye", "view-visible", QStyle::SP_FileDialogContentsView},
};

/// The symbol theme draws its small sizes (16 and 22 px) as one-colour glyphs and many of its
/// larger ones (32 px and up) in full colour. A symbol is drawn from one of its small glyphs, scaled
/// to the slot: the 16 px one for slots of up to 16 px, else the 22 px one. The glyph is chosen by
/// the slot's size in device-independent pixels, so a symbol keeps its look at every screen scale.
struct SymbolGlyphs {
    QIcon small;
    QIcon regular;

    bool isNull() const { return small.isNull() && regular.isNull(); }
    const QIcon& forSlot(int side) const {
        if (small.isNull()) {
            return regular;
        }
        return side <= 16 || regular.isNull() ? small : regular;
    }
};

/// The largest square within `size`.
QSize squareWithin(QSize size) {
    const int side = std::min(size.width(), size.height());
    return {side, side};
}

/// Draws its source at exactly the size asked for (the largest square within it), from the glyph that
/// suits the slot's size.
class SlotSizedIconEngine : public QIconEngine {
public:
    SlotSizedIconEngine(SymbolGlyphs glyphs, QIcon fallback, QColor selectedColour = {})
        : glyphs_(std::move(glyphs)), fallback_(std::move(fallback)), selectedColour_(selectedColour) {}

    /// A symbol is square: in a slot wider or taller than that, it takes the slot's smaller side.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return squareWithin(size); }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    /// `size` is in device pixels, as QIcon asks at a device pixel ratio; the slot's own size is that
    /// divided by `scale`, and it picks the glyph.
    QPixmap scaledPixmap(const QSize& asked, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        const QSize size = squareWithin(asked);
        if (size.isEmpty()) {
            return {};
        }
        const qreal ratio = scale > 0 ? scale : 1.0;
        const QSize slot = (QSizeF(size) / ratio).toSize();
        const bool coloured = mode == QIcon::Selected && selectedColour_.isValid();
        const QIcon::Mode drawnMode = coloured ? QIcon::Normal : mode;
        QPixmap drawn;
        if (!glyphs_.isNull()) {
            // A glyph file is a scalable drawing: it is drawn at the device size directly.
            drawn =
                glyphs_.forSlot(std::max(slot.width(), slot.height())).pixmap(size, 1.0, drawnMode, state);
        } else {
            drawn = fallback_.pixmap(slot, ratio, drawnMode, state);
        }
        if (!drawn.isNull() && drawn.size() != size) {
            drawn = drawn.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        if (coloured && !drawn.isNull()) {
            QPainter painter(&drawn);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(drawn.rect(), selectedColour_);
        }
        drawn.setDevicePixelRatio(ratio);
        return drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize square = squareWithin(rect.size());
        const QRect place(rect.x() + (rect.width() - square.width()) / 2,
                          rect.y() + (rect.height() - square.height()) / 2, square.width(), square.height());
        const QPixmap drawn = scaledPixmap((QSizeF(square) * scale).toSize(), mode, state, scale);
        painter->drawPixmap(place, drawn);
    }

    QIconEngine* clone() const override { return new SlotSizedIconEngine(*this); }
    QString key() const override { return QStringLiteral("SlotSizedIconEngine"); }
    QString iconName() override { return fallback_.name(); }
    bool isNull() override { return glyphs_.isNull() && fallback_.isNull(); }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return fallback_.availableSizes(mode, state);
    }

private:
    SymbolGlyphs glyphs_;
    /// The theme's icon (the desktop's theme, or a style icon without one), when no glyph file is found.
    QIcon fallback_;
    /// The one colour the symbol is drawn in when selected; none keeps the theme's selected look.
    QColor selectedColour_;
};

QStringList xdgIconFolders() {
    QStringList folders;
    const QString dataHome =
        qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    folders << dataHome + QStringLiteral("/icons") << QDir::homePath() + QStringLiteral("/.icons");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) {
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    for (const QString& folder : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        folders << folder + QStringLiteral("/icons");
    }
    return folders;
}

/// The glyph files of a theme icon in the symbol theme, found in its 16 and 22 px folders and, for a
/// "-symbolic" name, in its scalable one-colour folders.
SymbolGlyphs symbolGlyphs(const QString& name) {
    SymbolGlyphs glyphs;
    if (QIcon::themeName() != QString::fromLatin1(symbolIconThemeName)) {
        return glyphs; // the desktop's own theme draws the symbols
    }
    // Application icons are pictures, not glyphs: they stay the theme's own at every size.
    static const char* const contexts[] = {"actions", "status", "devices", "places", "emblems"};
    auto find = [&](const QString& size) -> QString {
        for (const QString& root : QIcon::themeSearchPaths()) {
            for (const char* context : contexts) {
                const QString file = root + QLatin1Char('/') + QString::fromLatin1(symbolIconThemeName) +
                                     QLatin1Char('/') + QString::fromLatin1(context) + QLatin1Char('/') +
                                     size + QLatin1Char('/') + name + QStringLiteral(".svg");
                if (QFileInfo::exists(file)) {
                    return file;
                }
            }
        }
        return {};
    };
    if (name.endsWith(QStringLiteral("-symbolic"))) {
        const QString file = find(QStringLiteral("symbolic"));
        if (!file.isEmpty()) {
            glyphs.regular = QIcon(file);
        }
        return glyphs;
    }
    if (const QString file = find(QStringLiteral("16")); !file.isEmpty()) {
        glyphs.small = QIcon(file);
    }
    if (const QString file = find(QStringLiteral("22")); !file.isEmpty()) {
        glyphs.regular = QIcon(file);
    }
    return glyphs;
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
    for (const QString& folder : xdgIconFolders()) {
        if (!searchPaths.contains(folder)) {
            searchPaths << folder;
        }
    }
    QIcon::setThemeSearchPaths(searchPaths);
    const QString theme = QString::fromLatin1(symbolIconThemeName);
    QIcon::setFallbackThemeName(theme);

    const QString desktopTheme = QIcon::themeName();
    bool desktopHasEverySymbol = !desktopTheme.isEmpty() && desktopTheme != QStringLiteral("hicolor");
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
    static const bool themeReady = [] {
        useSymbolIconTheme();
        return true;
    }();
    (void)themeReady;
    QIcon fallback = QApplication::style() ? QApplication::style()->standardIcon(mapping->fallback) : QIcon();
    const QString name = QString::fromLatin1(mapping->themeName);
    return QIcon(
        new SlotSizedIconEngine(symbolGlyphs(name), QIcon::fromTheme(name, fallback), selectedColour));
}

} // namespace corvane
