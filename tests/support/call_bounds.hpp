#pragma once

#include "bridge_models/call_bound.hpp"

#include <chrono>

namespace corvane::testing {

/// The bound of a call far longer than any test: the limits of the operation's own steps decide.
inline CallBound patientCall() {
    return CallBound::startingNow(std::chrono::hours(1));
}

} // namespace corvane::testing
