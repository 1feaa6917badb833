#pragma once

#include "bridge_models/raw_value_enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

/// What a create-session call asks for; only `window` passes validation.
enum class SessionCreationKind { window, tab };

template <> struct RawValueTable<SessionCreationKind> {
    static constexpr std::string_view typeName = "SessionCreationKind";
    static constexpr std::array cases{
        std::pair{SessionCreationKind::window, std::string_view("window")},
        std::pair{SessionCreationKind::tab, std::string_view("tab")},
    };
};

} // namespace corvane
