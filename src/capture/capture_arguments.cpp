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
    const ScreenRect rect{values[0], values[1], values[2], values[3]};
    if (rect.width < 1 || rect.height < 1)
        throw CaptureError("the rectangle is empty");
    if (rect.width > maximumCaptureSide || rect.height > maximumCaptureSide ||
        rect.width * rect.height > maximumCapturePixels)
        throw CaptureError("the rectangle is too large");
    constexpr long long limit = 1LL << 48; // keeps every sum of coordinates far from overflow
    if (rect.left < -limit || rect.left > limit || rect.top < -limit || rect.top > limit)
        throw CaptureError("the rectangle is off the screen");
    return rect;
}

CaptureRequest parseCaptureArguments(const std::vector<std::string>& arguments) {
    if (arguments.size() != 4 || arguments[0] != "-x" || arguments[1] != "-R" || arguments[3].empty())
        throw CaptureError(usage);
    return {parseRectangle(arguments[2]), arguments[3]};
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
