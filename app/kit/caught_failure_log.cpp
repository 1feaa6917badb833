/*
 * Formats a caught failure into one line of the app log, at the caller's level.
 */
#include "kit/caught_failure_log.hpp"

#include "bridge_models/caught_failure.hpp"
#include "platform/log.hpp"

namespace corvane {

void logCaughtFailure(std::string_view whatWasBeingDone, spdlog::level::level_enum level) {
    // The line reads "<whatWasBeingDone> failed: <description>".
    logging::app().log(level, "{} failed: {}", whatWasBeingDone, describeCaughtFailure());
}

} // namespace corvane
