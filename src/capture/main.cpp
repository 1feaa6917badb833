#include "capture/capture_arguments.hpp"
#include "capture/capture_runner.hpp"
#include "capture/capture_server.hpp"
#include "platform/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <poll.h>
#include <string>
#include <thread>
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
//
// Each tmux the program runs has a process group of its own, which a signal to the program's group does
// not reach: told to stop (SIGTERM, SIGINT, or the application closing its end of the program's input),
// the program ends that tmux with all it started before it ends itself.

namespace {

/// Made before the signals are caught and never freed: a signal, or the watch on the input, may stop it
/// until the program's very end.
corvane::ChildProcessStop* programStop = nullptr;

void stopOnSignal(int) {
    const int savedError = errno;
    programStop->stop();
    errno = savedError;
}

void stopOnTerminationSignals() {
    struct sigaction action {};
    action.sa_handler = stopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

/// Stops the program once the other end of `input` is closed, also while a capture runs and nothing
/// reads the input.
void stopWhenInputCloses(int input) {
    std::thread([input] {
        pollfd watched{input, POLLRDHUP, 0};
        int ready;
        while ((ready = ::poll(&watched, 1, -1)) < 0 && errno == EINTR) {
        }
        if (ready > 0)
            programStop->stop();
    }).detach();
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        const std::chrono::milliseconds idleTime = corvane::parseServeArguments(arguments);
        programStop = new corvane::ChildProcessStop;
        stopOnTerminationSignals();
        stopWhenInputCloses(STDIN_FILENO);
        corvane::CaptureRunner runner({}, programStop);
        return corvane::serveCaptures(STDIN_FILENO, STDOUT_FILENO, idleTime, runner, programStop);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "corvane-capture: %s\n", error.what());
        return 1;
    }
}
