/*
 * Writes "<what> failed: <description>" to the "app" logger from inside a catch handler,
 * describing the exception being handled by its type.
 */
#include "shell/caught_failure_log.hpp"

#include "bridge_models/structured_error.hpp"
#include "platform/log.hpp"

#include <exception>
#include <string>

namespace corvane {

namespace {

// Must run while an exception is being handled: a bare throw with none active calls
// std::terminate.
std::string describeHandledError() {
    try {
        throw;
    } catch (const StructuredError& error) {
        return std::string(rawValue(error.code)) + ": " + error.message;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an error of unknown type";
    }
}

} // namespace

void logCaughtFailure(std::string_view whatWasBeingDone, spdlog::level::level_enum level) {
    logging::logger("app").log(level, "{} failed: {}", whatWasBeingDone, describeHandledError());
}

} // namespace corvane
