#pragma once

// Closed vocabularies whose JSON form is a string.
//
// Each enumeration E specialises `RawValueTable<E>` with `static constexpr std::array cases` of
// {case, string value} pairs in declaration order. That gives, uniformly:
//   rawValue(e)                -> std::string_view
//   fromRawValue<E>(text)      -> std::optional<E> (exact, case-sensitive match)
//   allCases<E>()              -> const std::array<E, N>& in declaration order
//   JSON: a string; reading any other string or any non-string fails with JSONDecodingError.

#include "bridge_models/json_coding.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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

/// Name of the vocabulary for error messages; specialise `RawValueTable<E>::typeName`.
template <RawValueEnum E> struct JSONCoding<E> {
    static nlohmann::json encode(E value, DateForm) { return std::string(rawValue(value)); }
    static E decode(const nlohmann::json& json, DateForm) {
        if (!json.is_string()) {
            throw JSONDecodingError(std::string("expected a ") + std::string(RawValueTable<E>::typeName) +
                                    " string, found " + jsonTypeDescription(json));
        }
        const auto& text = json.get_ref<const std::string&>();
        if (auto value = fromRawValue<E>(text)) {
            return *value;
        }
        throw JSONDecodingError("\"" + text + "\" is not a " + std::string(RawValueTable<E>::typeName) +
                                " value");
    }
};

} // namespace corvane
