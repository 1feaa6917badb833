// A stand-in for the Corvane application in end-to-end runs: listens on the local-control socket given
// as its argument, answers every request at once, writes "ready" once it listens, and ends when its
// standard input closes.

#include "e2e/test_application_router.hpp"
#include "local_control/local_control_server.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace corvane;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <socket path>\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    try {
        LocalControlServer server(std::make_shared<TestApplicationRouter>(), argv[1], currentDate);
        server.start();
        std::printf("ready\n");
        std::fflush(stdout);
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        server.stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "test application end: %s\n", error.what());
        return 1;
    }
    return 0;
}
