#include "capture/capture_runner.hpp"

#include "capture/capture_error.hpp"
#include "capture/png_file.hpp"
#include "capture/screen_capture.hpp"
#include "capture/tmux_screen_source.hpp"

#include <exception>
#include <optional>

namespace corvane {

namespace {

/// The slot whose area holds `rect`. Fails with `CaptureError` for a rectangle that no picture can be
/// made of, and for one that lies within no one slot's area.
long long slotToCapture(const ScreenRect& rect) {
    if (rect.width < 1 || rect.height < 1)
        throw CaptureError("the rectangle is empty");
    if (rect.width > maximumCaptureSide || rect.height > maximumCaptureSide ||
        rect.width * rect.height > maximumCapturePixels)
        throw CaptureError("the rectangle is too large");
    constexpr long long limit = 1LL << 48; // keeps every sum of coordinates far from overflow
    if (rect.left < -limit || rect.left > limit || rect.top < -limit || rect.top > limit)
        throw CaptureError("the rectangle is off the screen");
    const std::optional<long long> slot = virtual_screen::slotHolding(rect);
    if (!slot)
        throw CaptureError("the rectangle does not lie within one window's area");
    return *slot;
}

} // namespace

CaptureRunner::CaptureRunner(FontFiles fonts, const ChildProcessStop* stop)
    : fonts_(std::move(fonts)), stop_(stop) {}

CaptureRunner::~CaptureRunner() = default;

capture_exchange::Answer CaptureRunner::run(const capture_exchange::Request& request) {
    try {
        const long long slot = slotToCapture(request.rect);
        TmuxScreenSource source;
        source.stop = stop_;
        const std::vector<WindowSnapshot> windows =
            source.windowsInSlot(slot, request.window, request.reading, request.tab);
        if (renderer_ && renderer_->keptGlyphs() > mostKeptGlyphs)
            renderer_.reset();
        if (!renderer_)
            renderer_ = std::make_unique<WindowRenderer>(fonts_);
        const RgbImage screen = renderScreen(request.rect, windows, *renderer_);
        writePngFile(request.outputPath, screen);
        return {0, {}};
    } catch (const ChildProcessStopped&) {
        throw; // no answer: the program is to end
    } catch (const TabChangedError& error) {
        return {capture_exchange::tabChangedStatus, std::string("corvane-capture: ") + error.what()};
    } catch (const std::exception& error) {
        return {1, std::string("corvane-capture: ") + error.what()};
    }
}

} // namespace corvane
