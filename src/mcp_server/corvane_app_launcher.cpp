#include "mcp_server/corvane_app_launcher.hpp"

#include "platform/application_folder.hpp"
#include "platform/continuous_time.hpp"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace corvane {

namespace fs = std::filesystem;

namespace {

bool somethingExistsAt(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

} // namespace

void CorvaneAppLauncher::launchIfNeeded(const fs::path& socketPath) {
    launchIfNeeded(socketPath, Options{});
}

void CorvaneAppLauncher::launchIfNeeded(const fs::path& socketPath, const Options& options) {
    if (somethingExistsAt(socketPath)) {
        return;
    }
    auto bundle = chooseBundle(options.candidates);
    if (!bundle) {
        return;
    }
    options.open(*bundle);
    for (int poll = 0; poll < options.polls; ++poll) {
        if (somethingExistsAt(socketPath)) {
            return;
        }
        options.sleep(options.pollInterval);
    }
}

std::vector<fs::path> CorvaneAppLauncher::defaultCandidates() {
    std::vector<fs::path> candidates;
    // The real path of the running program: its first argument may be a bare name found on PATH.
    if (fs::path running = runningApplicationFolder(); !running.empty()) {
        candidates.push_back(std::move(running));
    }
    candidates.emplace_back("/Applications/Corvane.app");
    return candidates;
}

std::optional<fs::path> CorvaneAppLauncher::chooseBundle(const std::vector<fs::path>& candidates) {
    for (const fs::path& candidate : candidates) {
        if (candidate.extension() == ".app" && somethingExistsAt(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

void CorvaneAppLauncher::openInBackground(const fs::path& bundle) {
    const std::string program = applicationProgramPath(bundle).string();
    pid_t child = ::fork();
    if (child < 0) {
        return;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on. The grandchild runs the application, so the
        // relay never has to reap it and it outlives the relay.
        if (::fork() != 0) {
            ::_exit(0);
        }
        ::setsid();
        // The relay ignores the broken-pipe signal for itself; the application and everything it
        // starts get the signal's ordinary behaviour back.
        ::signal(SIGPIPE, SIG_DFL);
        int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        ::close_range(3, ~0U, 0);
        char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execv(program.c_str(), arguments);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

void CorvaneAppLauncher::sleepOnContinuousTime(std::chrono::milliseconds interval) {
    ContinuousTime::sleepUntil(ContinuousTime::now() + interval);
}

} // namespace corvane
