#pragma once

#include "bridge_models/raw_value_enum.hpp"

namespace corvane {

/// The case of `E` whose raw value is the longest, for measuring the largest text a document can hold.
template <RawValueEnum E> constexpr E widestCase() {
    auto widest = RawValueTable<E>::cases[0];
    for (const auto& candidate : RawValueTable<E>::cases) {
        if (candidate.second.size() > widest.second.size()) {
            widest = candidate;
        }
    }
    return widest.first;
}

} // namespace corvane
