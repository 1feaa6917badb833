#pragma once

#include "bridge_models/json_coding_fwd.hpp"

namespace corvane {

// The form that both store documents are written in: dates as ISO 8601 in UTC with whole seconds
// ("2026-01-02T03:04:05Z"), text pretty-printed with the keys of every object sorted.

/// The date form of the store documents; fractions of a second are dropped.
inline constexpr DateForm storeDocumentDateForm = DateForm::iso8601WholeSeconds;
/// The spaces a level of the store documents' text is indented by.
inline constexpr int storeDocumentIndent = 2;

} // namespace corvane
