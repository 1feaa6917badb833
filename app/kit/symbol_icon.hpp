#pragma once

#include <QIcon>
#include <QStyle>
#include <optional>
#include <span>
#include <string_view>

namespace corvane {

/// The icon theme the application's symbols are drawn from; scripts/setup.sh installs it.
inline constexpr const char* symbolIconThemeName = "breeze";

/// How one SF Symbol name is shown here: an icon of the symbol theme, with a built-in icon of the
/// widget style when the theme is missing.
struct SymbolIconMapping {
    std::string_view symbol;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

/// Every mapping, in table order.
std::span<const SymbolIconMapping> symbolIconMappings();

/// The mapping of a symbol name, when the table has one.
std::optional<SymbolIconMapping> symbolIconMapping(std::string_view symbol);

/// Makes the symbol theme reachable without a desktop: adds the XDG icon folders to the theme search
/// path, names the symbol theme as the fallback, and uses it as the theme when the desktop names
/// none or its theme lacks some of the symbols. Call once, after the QApplication exists.
void useSymbolIconTheme();

/// The icon for an SF Symbol name, drawn at whatever size its slot asks for (theme icons on their
/// own keep to their folder's size); an empty icon for a name the table does not hold.
QIcon symbolIcon(std::string_view symbol);

/// The same icon, drawn wholly in `selectedColour` where its item is selected, as the item's text is.
QIcon symbolIcon(std::string_view symbol, const QColor& selectedColour);

} // namespace corvane
