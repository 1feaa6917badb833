#pragma once

#include "capture/window_renderer.hpp"
#include "capture_protocol/capture_exchange.hpp"
#include "platform/child_process.hpp"

#include <memory>

namespace corvane {

/// Largest picture the program makes, in pixels per side and in all.
inline constexpr long long maximumCaptureSide = 65535;
inline constexpr long long maximumCapturePixels = 1LL << 26;

/// Carries out captures, keeping what one capture loads for the next: the fonts and the glyphs drawn
/// with them.
class CaptureRunner {
public:
    /// With a `stop`, the tmux a capture runs when it is stopped is ended with all it started, and that
    /// capture, like any later one that would run tmux, throws ChildProcessStopped.
    explicit CaptureRunner(FontFiles fonts = {}, const ChildProcessStop* stop = nullptr);
    ~CaptureRunner();

    /// One capture. Gives status 0, or 1 with the message the program answers ("corvane-capture:
    /// <reason>"): the rectangle is empty, too large, off the screen or not within one slot's area, it
    /// does not show exactly one window, tmux cannot be asked, or the picture cannot be written; or
    /// capture_exchange::tabChangedStatus when the window no longer holds the request's tab. Throws
    /// ChildProcessStopped, with no answer, once the runner's stop is stopped.
    capture_exchange::Answer run(const capture_exchange::Request& request);

    /// The most glyphs kept between captures: past it, the fonts are loaded afresh for the next one.
    static constexpr std::size_t mostKeptGlyphs = 1024;
    /// How many glyphs are kept now.
    std::size_t keptGlyphs() const { return renderer_ ? renderer_->keptGlyphs() : 0; }

private:
    FontFiles fonts_;
    const ChildProcessStop* stop_;
    std::unique_ptr<WindowRenderer> renderer_;
};

} // namespace corvane
