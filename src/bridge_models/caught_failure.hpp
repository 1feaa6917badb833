#pragma once

#include <exception>
#include <string>

namespace corvane {

/// The exception being handled, as a log shows it: a structured error by its code and message, a
/// message or document that could not be read by that fact and where it stopped (never its text, which
/// may hold command texts), any other error by its own text; then, in parentheses, the cause it
/// carries (see throwWithCause). Call it only inside a catch block.
std::string describeCaughtFailure();

/// The failure as describeCaughtFailure() shows it, wherever it is called; "no failure" for none.
std::string describeFailure(const std::exception_ptr& failure);

/// Throws `error` carrying `cause` for the log: a catch of the error's own type sees the error alone,
/// describeCaughtFailure() shows both.
template <class Error> [[noreturn]] void throwWithCause(const Error& error, const std::string& cause);

namespace caught_failure_detail {
[[noreturn]] void throwCause(const std::string& cause);
}

template <class Error> void throwWithCause(const Error& error, const std::string& cause) {
    try {
        caught_failure_detail::throwCause(cause);
    } catch (...) {
        std::throw_with_nested(error);
    }
}

} // namespace corvane
