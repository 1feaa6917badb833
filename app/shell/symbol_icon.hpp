#pragma once

#include <QIcon>
#include <QStyle>
#include <optional>
#include <string_view>

namespace corvane {

/// How one SF Symbol name is shown here: an icon of the desktop's theme, with a built-in icon of the
/// widget style when the theme has none.
struct SymbolIconMapping {
    std::string_view symbol;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

/// The mapping of a symbol name, when the table has one.
std::optional<SymbolIconMapping> symbolIconMapping(std::string_view symbol);

/// The icon for an SF Symbol name; an empty icon for a name the table does not hold.
QIcon symbolIcon(std::string_view symbol);

} // namespace corvane
