#include "capture/capture_arguments.hpp"
#include "capture/capture_error.hpp"
#include "capture/png_file.hpp"
#include "capture/screen_capture.hpp"
#include "capture/tmux_screen_source.hpp"
#include "capture/window_renderer.hpp"

#include <cstdio>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/// What the caller handed over on standard input: nothing from a terminal, else all of it.
std::string handedOverText() {
    if (isatty(STDIN_FILENO))
        return {};
    std::string text;
    char buffer[65536];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        text.append(buffer, count);
    return text;
}

} // namespace

// Stands in for the system screen-capture tool: renders the terminal windows (tmux sessions) inside a
// rectangle of the virtual screen to a PNG file. The caller may name on standard input the window (tmux
// session id) it expects there, which lets one tmux call both list the screen and read that window, and
// may hand over such a reading that it has just made itself; every check on the rectangle and the windows
// in it is made the same either way.
int main(int argc, char** argv) {
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        const corvane::CaptureRequest request = corvane::parseCaptureArguments(arguments);
        const std::string handedOver = handedOverText();
        std::optional<corvane::HandedOver> likely;
        if (!handedOver.empty()) {
            likely = corvane::parseHandedOver(handedOver);
            if (!likely)
                throw corvane::CaptureError("standard input does not name a window");
        }
        const std::vector<corvane::WindowSnapshot> windows =
            corvane::TmuxScreenSource{}.windowsMeeting(request.rect, likely);
        corvane::WindowRenderer renderer;
        const corvane::RgbImage screen = corvane::renderScreen(request.rect, windows, renderer);
        corvane::writePngFile(request.outputPath, screen);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "corvane-capture: %s\n", error.what());
        return 1;
    }
}
