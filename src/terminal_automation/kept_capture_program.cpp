#include "terminal_automation/kept_capture_program.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace {

namespace exchange = capture_exchange;

/// How long a program whose input was closed is given to end before it is killed.
constexpr std::chrono::seconds endingTime(2);

/// How long a program that is told to stop is given to end the tmux it runs, and itself, before it is
/// killed: it needs no more than a few milliseconds.
constexpr std::chrono::seconds stoppingTime(1);

int pollTimeout(std::chrono::steady_clock::time_point end) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

} // namespace

KeptCaptureProgram::KeptCaptureProgram(std::filesystem::path tool, std::chrono::milliseconds idleTime,
                                       const ChildProcessStop* stop)
    : tool_(std::move(tool)), idleTime_(idleTime), stop_(stop) {}

KeptCaptureProgram::~KeptCaptureProgram() {
    if (!program_)
        return;
    ::close(socket_);
    if (!program_->wait(std::chrono::steady_clock::now() + endingTime))
        program_->end(stoppingTime);
}

void KeptCaptureProgram::start() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw ChildProcessStartError{errno, "socketpair"};
    try {
        // Standard error stays the application's: the program writes there only what it cannot answer.
        const pid_t child = startChildProcess({tool_.string(), "--serve", std::to_string(idleTime_.count())},
                                              ends[1], ends[1], -1);
        ::close(ends[1]);
        ends[1] = -1;
        program_ = std::make_unique<ReapedChildProcess>(child);
    } catch (...) {
        ::close(ends[0]);
        if (ends[1] >= 0)
            ::close(ends[1]);
        throw;
    }
    socket_ = ends[0];
}

bool KeptCaptureProgram::reapIfEnded() {
    if (!program_)
        return true;
    if (!program_->exitStatus())
        return false;
    forget();
    return true;
}

int KeptCaptureProgram::reap(std::chrono::steady_clock::time_point end, std::chrono::milliseconds deadline) {
    const std::optional<int> status = program_->wait(end);
    if (!status)
        killForDeadline(deadline);
    forget();
    return *status;
}

void KeptCaptureProgram::abandon() {
    // Killed at once, the program would leave its tmux running, in a process group of its own.
    program_->end(stoppingTime);
    forget();
}

void KeptCaptureProgram::forget() {
    program_.reset();
    ::close(socket_);
    socket_ = -1;
}

void KeptCaptureProgram::killForDeadline(std::chrono::milliseconds deadline) {
    abandon();
    throw ChildProcessTimeout{deadline};
}

bool KeptCaptureProgram::waitFor(short events, std::chrono::steady_clock::time_point end,
                                 std::chrono::milliseconds deadline) {
    pollfd watched[2] = {{socket_, events, 0}, {stop_ ? stop_->descriptor() : -1, POLLIN, 0}};
    const int timeout = pollTimeout(end);
    if (timeout == 0)
        killForDeadline(deadline);
    const bool waited = ::poll(watched, 2, timeout) >= 0 || errno == EINTR;
    if (stop_ && stop_->stopped()) {
        abandon();
        throw ChildProcessStopped{};
    }
    return waited;
}

KeptCaptureProgram::Exchange KeptCaptureProgram::ask(const std::string& request,
                                                     std::chrono::steady_clock::time_point end,
                                                     std::chrono::milliseconds deadline) {
    Exchange result;
    // Where the exchange itself breaks down, the program may have carried out the capture or not: it is
    // ended, and the capture fails.
    const auto failed = [&](std::string cause = {}) {
        abandon();
        result.status = 1;
        result.message = std::move(cause);
        return result;
    };
    std::size_t sent = 0;
    while (sent < request.size()) {
        if (!waitFor(POLLOUT, end, deadline))
            return failed();
        const ssize_t count =
            ::send(socket_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
            // The program closed its end before it had the whole request: it never read it.
            result.outcome = Exchange::Outcome::unread;
            result.status = reap(end, deadline);
            return result;
        }
    }

    std::string answer;
    char buffer[4096];
    bool requestLeftUnread = false;
    for (;;) {
        exchange::Answer read;
        std::size_t used = 0;
        const exchange::Reading reading = exchange::readAnswer(answer, read, used);
        if (reading == exchange::Reading::complete) {
            result.outcome = Exchange::Outcome::answered;
            result.status = read.status;
            result.message = std::move(read.message);
            return result;
        }
        if (reading == exchange::Reading::malformed) {
            // A program that answers so is not ours to trust with the next capture either.
            return failed("its answer does not read as one");
        }
        if (!waitFor(POLLIN, end, deadline))
            return failed();
        const ssize_t count = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            answer.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
            // A socket closed with bytes still unread in it resets the connection.
            requestLeftUnread = count < 0 && errno == ECONNRESET;
            break;
        }
    }
    // The program ended without answering. One that ended for want of input, or before it had read the
    // whole request, never carried it out.
    result.status = reap(end, deadline);
    result.outcome = answer.empty() && (requestLeftUnread || result.status == exchange::idleExitStatus)
                         ? Exchange::Outcome::unread
                         : Exchange::Outcome::ended;
    return result;
}

exchange::Answer KeptCaptureProgram::capture(const exchange::Request& capture,
                                             std::chrono::milliseconds deadline) {
    const std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + deadline;
    const std::string request = exchange::encodeRequest(capture);
    for (int attempt = 0;; ++attempt) {
        if (stop_ && stop_->stopped())
            throw ChildProcessStopped{};
        if (reapIfEnded())
            start();
        const Exchange result = ask(request, end, deadline);
        if (result.outcome == Exchange::Outcome::unread && attempt == 0)
            continue;
        return {result.status, result.message};
    }
}

} // namespace corvane
