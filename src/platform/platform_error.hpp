#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace corvane {

/// The platform error value in which the automation adapter reports every failure, and every layer a
/// failed system call: a domain ("Corvane.AppleScript", "Corvane.ScreenCapture", "Corvane.Automation" or
/// the system's, platform_error_domains::posix), a 64-bit code and at most a localized description.
/// Thrown as an exception.
class PlatformError : public std::exception {
public:
    std::string domain;
    std::int64_t code = 0;
    std::optional<std::string> description;

    PlatformError(std::string domain, std::int64_t code,
                  std::optional<std::string> description = std::nullopt);

    /// "<description> (<domain> <code>)", or "<domain> error <code>" without a description; fixed at
    /// construction.
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const PlatformError& a, const PlatformError& b) {
        return a.domain == b.domain && a.code == b.code && a.description == b.description;
    }

private:
    std::string what_;
};

/// The failure of an action that changes the terminal (a command, keys, a new window) that came after
/// the step that acts on it began: the work may have been done, and doing it again may do it twice.
class UnconfirmedActionError : public PlatformError {
public:
    explicit UnconfirmedActionError(const PlatformError& failure) : PlatformError(failure) {}
};

namespace platform_error_domains {
/// The domain of a failed system call, whose code is the errno value.
inline constexpr const char* posix = "POSIX";
inline constexpr const char* scriptEngine = "Corvane.AppleScript";
inline constexpr const char* screenCapture = "Corvane.ScreenCapture";
inline constexpr const char* automation = "Corvane.Automation";
} // namespace platform_error_domains

/// The error of a failed system call: the POSIX domain, the errno value, and a description that says what
/// was called or done and the system's text for the error ("open /x: Permission denied").
PlatformError systemCallError(int errorNumber, const std::string& call);

namespace platform_error_codes {
inline constexpr std::int64_t generalScriptError = -2700; ///< also "failed to compile"
inline constexpr std::int64_t noSuchObject = -1728;       ///< a short handler reply
inline constexpr std::int64_t eventNotHandled = -1708;    ///< a missing handler, the default key sending
inline constexpr std::int64_t permissionDenied = -1743;   ///< Terminal automation not allowed
inline constexpr std::int64_t applicationNotRunning = -600;
} // namespace platform_error_codes

/// The error of any failed operation of the terminal script's: the script's domain, `code` (the script's
/// error number, platform_error_codes::generalScriptError when it gave none) and the description
/// "Terminal AppleScript operation failed.".
PlatformError scriptOperationError(std::int64_t code);

} // namespace corvane
