#include "capture/capture_server.hpp"

#include <cerrno>
#include <climits>
#include <optional>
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

enum class Waited { input, idle, stopped };

/// Waits until input arrives (an end of input counts as input), `idleTime` passes (without one, for as
/// long as it takes) or `stop` is stopped. Input that is there is read before a stop is heeded, so that
/// the end of input is told apart from a stop that came with it.
Waited waitForInput(int input, std::optional<std::chrono::milliseconds> idleTime,
                    const ChildProcessStop* stop) {
    const int timeout = idleTime ? static_cast<int>(std::min<long long>(idleTime->count(), INT_MAX)) : -1;
    for (;;) {
        pollfd watched[2] = {{input, POLLIN, 0}, {stop ? stop->descriptor() : -1, POLLIN, 0}};
        const int ready = ::poll(watched, 2, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || watched[0].revents != 0)
            return Waited::input; // on a failed wait, the read that follows finds out what is wrong
        if (ready == 0)
            return Waited::idle;
        return Waited::stopped;
    }
}

} // namespace

int serveCaptures(int input, int output, std::chrono::milliseconds idleTime, CaptureRunner& runner,
                  const ChildProcessStop* stop) {
    std::string buffer;
    char chunk[65536];
    for (;;) {
        if (buffer.empty()) {
            const Waited waited = waitForInput(input, idleTime, stop);
            if (waited == Waited::idle)
                return exchange::idleExitStatus;
            if (waited == Waited::stopped)
                return stoppedExitStatus;
        }
        exchange::Request request;
        std::size_t used = 0;
        exchange::Reading reading = exchange::readRequest(buffer, request, used);
        while (reading == exchange::Reading::incomplete) {
            if (waitForInput(input, std::nullopt, stop) == Waited::stopped)
                return stoppedExitStatus;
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
        exchange::Answer answer;
        try {
            answer = runner.run(request);
        } catch (const ChildProcessStopped&) {
            return stoppedExitStatus;
        }
        if (!writeAll(output, exchange::encodeAnswer(answer)))
            return 1;
    }
}

} // namespace corvane
