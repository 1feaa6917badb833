#include "capture/capture_arguments.hpp"

#include "capture/capture_error.hpp"

#include <array>
#include <charconv>

namespace corvane {

namespace {

const char* const usage = "usage: corvane-capture -x -R left,top,width,height <output.png>";
const char* const serveUsage = "usage: corvane-capture --serve <idle milliseconds>";

} // namespace

ScreenRect parseRectangle(const std::string& text) {
    std::array<long long, 4> values{};
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            if (position == end || *position != ',')
                throw CaptureError("the rectangle must be left,top,width,height");
            ++position;
        }
        if (position != end && *position == '+')
            throw CaptureError("the rectangle must be left,top,width,height");
        const auto [next, error] = std::from_chars(position, end, values[i]);
        if (error != std::errc{} || next == position)
            throw CaptureError("the rectangle must be left,top,width,height");
        position = next;
    }
    if (position != end)
        throw CaptureError("the rectangle must be left,top,width,height");
    return {values[0], values[1], values[2], values[3]};
}

capture_exchange::Request parseCaptureArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() != 4 || arguments[0] != "-x" || arguments[1] != "-R" || arguments[3].empty())
        throw CaptureError(usage);
    capture_exchange::Request request;
    request.rect = parseRectangle(arguments[2]);
    request.outputPath = arguments[3];
    return request;
}

std::chrono::milliseconds parseServeArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2 || arguments[0] != "--serve")
        throw CaptureError(serveUsage);
    const std::string& text = arguments[1];
    long long milliseconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() || milliseconds < 0)
        throw CaptureError(serveUsage);
    return std::chrono::milliseconds(milliseconds);
}

} // namespace corvane
