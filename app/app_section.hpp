#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace corvane {

/// The sections of the main window, in sidebar order.
enum class AppSection { dashboard, sessions, history, settings, help };

inline constexpr std::array<AppSection, 5> allAppSections = {
    AppSection::dashboard, AppSection::sessions, AppSection::history, AppSection::settings, AppSection::help};

/// The sidebar text, which is also the section's raw value.
std::string_view rawValue(AppSection section);

/// The section whose raw value is exactly the given text.
std::optional<AppSection> appSectionFromRawValue(std::string_view rawValue);

/// The SF Symbol of the section's sidebar row.
std::string_view symbolName(AppSection section);

} // namespace corvane
