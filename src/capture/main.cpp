#include "capture/capture_arguments.hpp"
#include "capture/capture_runner.hpp"
#include "capture/capture_server.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

// Stands in for the system screen-capture tool: renders the terminal windows (tmux sessions) inside a
// rectangle of the virtual screen to a PNG file.
//
// The application keeps the program running (`--serve <idle milliseconds>`), and it carries out one
// capture after another as its standard input asks (see capture_exchange.hpp), sparing each the start of
// a process and the loading of its fonts. A request may name the window expected in the rectangle, the
// tab that window has to hold still, and carry the screen as the caller has just read it; every check on
// the rectangle and the windows in it is made the same either way.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        corvane::CaptureRunner runner;
        return corvane::serveCaptures(STDIN_FILENO, STDOUT_FILENO, corvane::parseServeArguments(arguments),
                                      runner);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "corvane-capture: %s\n", error.what());
        return 1;
    }
}
