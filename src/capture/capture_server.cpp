#include "capture/capture_server.hpp"

#include <cerrno>
#include <climits>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace corvane {

namespace {

namespace exchange = capture_exchange;

bool writeAll(int output, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(output, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

/// Whether input arrives within `idleTime`; an end of input counts as input.
bool inputArrives(int input, std::chrono::milliseconds idleTime) {
    const int timeout = static_cast<int>(std::min<long long>(idleTime.count(), INT_MAX));
    for (;;) {
        pollfd watched{input, POLLIN, 0};
        const int ready = ::poll(&watched, 1, timeout);
        if (ready >= 0)
            return ready > 0;
        if (errno != EINTR)
            return true; // the read that follows finds out what is wrong
    }
}

} // namespace

int serveCaptures(int input, int output, std::chrono::milliseconds idleTime, CaptureRunner& runner) {
    std::string buffer;
    char chunk[65536];
    for (;;) {
        if (buffer.empty() && !inputArrives(input, idleTime))
            return exchange::idleExitStatus;
        exchange::Request request;
        std::size_t used = 0;
        exchange::Reading reading = exchange::readRequest(buffer, request, used);
        while (reading == exchange::Reading::incomplete) {
            const ssize_t count = ::read(input, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return buffer.empty() ? 0 : 1; // the application has gone, perhaps in the middle of a request
            buffer.append(chunk, static_cast<std::size_t>(count));
            reading = exchange::readRequest(buffer, request, used);
        }
        if (reading == exchange::Reading::malformed) {
            writeAll(output,
                     exchange::encodeAnswer({1, "corvane-capture: the request does not read as one"}));
            return 1;
        }
        buffer.erase(0, used);
        if (!writeAll(output, exchange::encodeAnswer(runner.run(request))))
            return 1;
    }
}

} // namespace corvane
