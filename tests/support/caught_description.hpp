#pragma once

#include "bridge_models/caught_failure.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane {

/// What describeCaughtFailure() says of the failure that `raise` throws; a test failure when it throws none.
template <class Throw> std::string descriptionOf(Throw raise) {
    try {
        raise();
    } catch (...) {
        return describeCaughtFailure();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

} // namespace corvane
