/*
 * Builds PlatformError values and fixes their what() text once, at construction. The two helpers
 * fill in the domain and description for a failed system call or a failed script operation.
 */
#include "platform/platform_error.hpp"

#include "platform/system_error_text.hpp"

namespace corvane {

PlatformError::PlatformError(std::string domain, std::int64_t code, std::optional<std::string> description)
    : domain(std::move(domain)), code(code), description(std::move(description)) {
    const std::string identity = this->domain + " " + std::to_string(this->code);
    // Code 13 with the description "open /x: Permission denied" gives "open /x: Permission denied
    // (POSIX 13)"; with no description, the text is "POSIX error 13".
    what_ = this->description ? *this->description + " (" + identity + ")"
                              : this->domain + " error " + std::to_string(this->code);
}

PlatformError systemCallError(int errorNumber, const std::string& call) {
    return PlatformError(platform_error_domains::posix, errorNumber,
                         call + ": " + systemErrorText(errorNumber));
}

PlatformError scriptOperationError(std::int64_t code) {
    return PlatformError(platform_error_domains::scriptEngine, code,
                         "Terminal AppleScript operation failed.");
}

} // namespace corvane
