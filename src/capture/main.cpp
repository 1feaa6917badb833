#include "capture/capture_arguments.hpp"
#include "capture/capture_error.hpp"
#include "capture/capture_runner.hpp"
#include "capture/capture_server.hpp"

#include <cstdio>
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
//
// With `--serve <idle milliseconds>` the program stays running and carries out one capture after another
// as its standard input asks (see capture_exchange.hpp), sparing each the start of a process and the
// loading of its fonts.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    corvane::CaptureRunner runner;
    if (!arguments.empty() && arguments[0] == "--serve") {
        try {
            return corvane::serveCaptures(STDIN_FILENO, STDOUT_FILENO,
                                          corvane::parseServeArguments(arguments), runner);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "corvane-capture: %s\n", error.what());
            return 1;
        }
    }
    const corvane::capture_exchange::Answer answer = runner.run(arguments, handedOverText);
    if (answer.status != 0)
        std::fprintf(stderr, "%s\n", answer.message.c_str());
    return answer.status;
}
