#pragma once

// Closed vocabularies whose JSON form is a string.
//
// Each enumeration E specialises `RawValueTable<E>` with `typeName` (the vocabulary's name in error
// messages) and `static constexpr std::array cases` of {case, string value} pairs in declaration order.
// That gives, uniformly:
//   rawValue(e)                -> std::string_view
//   fromRawValue<E>(text)      -> std::optional<E> (exact, case-sensitive match)
//   allCases<E>()              -> const std::array<E, N>& in declaration order
//   JSON (json_coding.hpp): a string; reading any other string or any non-string fails with
//   JSONDecodingError.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace corvane {

template <class E> struct RawValueTable;

template <class E>
concept RawValueEnum = std::is_enum_v<E> && requires {
    RawValueTable<E>::cases;
};

template <RawValueEnum E> constexpr std::string_view rawValue(E value) {
    for (const auto& [candidate, text] : RawValueTable<E>::cases) {
        if (candidate == value) {
            return text;
        }
    }
    return {};
}

template <RawValueEnum E> constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [candidate, candidateText] : RawValueTable<E>::cases) {
        if (candidateText == text) {
            return candidate;
        }
    }
    return std::nullopt;
}

namespace detail {
template <RawValueEnum E, std::size_t... I> constexpr auto allCasesArray(std::index_sequence<I...>) {
    return std::array<E, sizeof...(I)>{RawValueTable<E>::cases[I].first...};
}
} // namespace detail

template <RawValueEnum E>
inline constexpr auto
    allCasesOf = detail::allCasesArray<E>(std::make_index_sequence<RawValueTable<E>::cases.size()>{});

/// Every case of E in declaration order.
template <RawValueEnum E> constexpr const auto& allCases() {
    return allCasesOf<E>;
}

} // namespace corvane
