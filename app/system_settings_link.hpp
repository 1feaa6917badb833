#pragma once

#include <QUrl>
#include <array>
#include <string_view>

namespace corvane {

/// The privacy panes of System Settings that the application opens by address. This desktop has no
/// such panes: the addresses go to the desktop's URL opener unchanged.
enum class SystemSettingsLink { accessibility, automation, screenRecording };

inline constexpr std::array<SystemSettingsLink, 3> allSystemSettingsLinks = {
    SystemSettingsLink::accessibility, SystemSettingsLink::automation, SystemSettingsLink::screenRecording};

/// The case name.
std::string_view rawValue(SystemSettingsLink link);

/// The pane's address.
QUrl url(SystemSettingsLink link);

/// Hands the pane's address to the desktop's URL opener; the outcome is ignored.
void open(SystemSettingsLink link);

} // namespace corvane
