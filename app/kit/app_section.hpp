#pragma once

#include "bridge_models/raw_value_enum.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace corvane {

/// The sections of the main window, in sidebar order; the raw value is the sidebar text.
enum class AppSection { dashboard, sessions, history, settings, help };

template <> struct RawValueTable<AppSection> {
    static constexpr std::string_view typeName = "AppSection";
    static constexpr std::array cases{
        std::pair{AppSection::dashboard, std::string_view("Dashboard")},
        std::pair{AppSection::sessions, std::string_view("Sessions")},
        std::pair{AppSection::history, std::string_view("History")},
        std::pair{AppSection::settings, std::string_view("Settings")},
        std::pair{AppSection::help, std::string_view("Help")},
    };
};

inline constexpr const auto& allAppSections = allCasesOf<AppSection>;

/// The section whose raw value is exactly the given text.
inline std::optional<AppSection> appSectionFromRawValue(std::string_view text) {
    return fromRawValue<AppSection>(text);
}

/// The SF Symbol of the section's sidebar row.
std::string_view symbolName(AppSection section);

} // namespace corvane
