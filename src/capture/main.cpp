#include "capture/capture_arguments.hpp"
#include "capture/capture_error.hpp"
#include "capture/png_file.hpp"
#include "capture/screen_capture.hpp"
#include "capture/tmux_screen_source.hpp"
#include "capture/window_renderer.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

// Stands in for the system screen-capture tool: renders the terminal windows (tmux sessions) inside a
// rectangle of the virtual screen to a PNG file.
int main(int argc, char** argv) {
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        const corvane::CaptureRequest request = corvane::parseCaptureArguments(arguments);
        const std::vector<corvane::WindowSnapshot> windows =
            corvane::TmuxScreenSource{}.windowsMeeting(request.rect);
        corvane::WindowRenderer renderer;
        const corvane::RgbImage screen = corvane::renderScreen(request.rect, windows, renderer);
        corvane::writePngFile(request.outputPath, screen);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "corvane-capture: %s\n", error.what());
        return 1;
    }
}
