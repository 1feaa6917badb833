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
// With `--serve <idle milliseconds>` the program stays running and carries out one capture after another
// as its standard input asks (see capture_exchange.hpp), sparing each the start of a process and the
// loading of its fonts; such a request may name the window expected in the rectangle and carry the screen
// as the caller has just read it. Every check on the rectangle and the windows in it is made the same
// either way.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    corvane::CaptureRunner runner;
    corvane::capture_exchange::Answer answer;
    try {
        if (!arguments.empty() && arguments[0] == "--serve")
            return corvane::serveCaptures(STDIN_FILENO, STDOUT_FILENO,
                                          corvane::parseServeArguments(arguments), runner);
        answer = runner.run(corvane::parseCaptureArguments(arguments));
    } catch (const std::exception& error) {
        answer = {1, std::string("corvane-capture: ") + error.what()};
    }
    if (answer.status != 0)
        std::fprintf(stderr, "%s\n", answer.message.c_str());
    return answer.status;
}
