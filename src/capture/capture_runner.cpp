#include "capture/capture_runner.hpp"

#include "capture/capture_arguments.hpp"
#include "capture/capture_error.hpp"
#include "capture/png_file.hpp"
#include "capture/screen_capture.hpp"
#include "capture/tmux_screen_source.hpp"

#include <exception>
#include <optional>

namespace corvane {

CaptureRunner::CaptureRunner(FontFiles fonts) : fonts_(std::move(fonts)) {}

CaptureRunner::~CaptureRunner() = default;

capture_exchange::Answer CaptureRunner::run(const std::vector<std::string>& arguments,
                                            const std::function<std::string()>& handedOver) {
    try {
        const CaptureRequest request = parseCaptureArguments(arguments);
        const std::string handedOverText = handedOver();
        std::optional<HandedOver> likely;
        if (!handedOverText.empty()) {
            likely = parseHandedOver(handedOverText);
            if (!likely)
                throw CaptureError("standard input does not name a window");
        }
        const std::vector<WindowSnapshot> windows = TmuxScreenSource{}.windowsMeeting(request.rect, likely);
        if (renderer_ && renderer_->keptGlyphs() > mostKeptGlyphs)
            renderer_.reset();
        if (!renderer_)
            renderer_ = std::make_unique<WindowRenderer>(fonts_);
        const RgbImage screen = renderScreen(request.rect, windows, *renderer_);
        writePngFile(request.outputPath, screen);
        return {0, {}};
    } catch (const std::exception& error) {
        return {1, std::string("corvane-capture: ") + error.what()};
    }
}

} // namespace corvane
