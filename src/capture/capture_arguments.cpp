/*
 * Turns the capture program's `--serve <milliseconds>` arguments into a duration, and throws the
 * usage text for any other form.
 */
#include "capture/capture_arguments.hpp"

#include "capture/capture_error.hpp"

#include <charconv>

namespace corvane {

namespace {

const char* const serveUsage = "usage: corvane-capture --serve <idle milliseconds>";

} // namespace

std::chrono::milliseconds parseServeArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 || arguments[0] != "--serve")
        throw CaptureError(serveUsage);
    const std::string& text = arguments[1];
    long long milliseconds = 0;
    // `from_chars` must consume the whole text, so "10ms" and " 10" both fail. "-5" parses but is
    // rejected as negative, and "0" is accepted.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() || milliseconds < 0)
        throw CaptureError(serveUsage);
    return std::chrono::milliseconds(milliseconds);
}

} // namespace corvane
