/*
 * Sends a capture note to the shared standard-error logger.
 */
#include "capture/capture_log.hpp"

#include "platform/log_line.hpp"

namespace corvane {

void logCaptureInfo(const std::string& text) {
    logging::logToStandardError("capture", logging::Level::info, text);
}

} // namespace corvane
