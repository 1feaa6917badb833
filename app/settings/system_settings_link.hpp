#pragma once

#include "bridge_models/raw_value_enum.hpp"

#include <QUrl>
#include <array>
#include <string_view>

namespace corvane {

/// The privacy panes of System Settings that the application opens by address. This desktop has no
/// such panes: the addresses go to the desktop's URL opener unchanged.
enum class SystemSettingsLink { accessibility, automation, screenRecording };

/// Raw values are the case names.
template <> struct RawValueTable<SystemSettingsLink> {
    static constexpr std::string_view typeName = "SystemSettingsLink";
    static constexpr std::array cases{
        std::pair{SystemSettingsLink::accessibility, std::string_view("accessibility")},
        std::pair{SystemSettingsLink::automation, std::string_view("automation")},
        std::pair{SystemSettingsLink::screenRecording, std::string_view("screenRecording")},
    };
};

inline constexpr const auto& allSystemSettingsLinks = allCasesOf<SystemSettingsLink>;

/// The pane's address.
QUrl url(SystemSettingsLink link);

/// Hands the pane's address to the desktop's URL opener; the outcome is ignored.
void open(SystemSettingsLink link);

} // namespace corvane
