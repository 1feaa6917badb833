/*
 * A thread started by the constructor waits for the child to end, then stores its exit status
 * under the mutex and wakes every waiter through the condition variable. exitStatus, wait, kill
 * and end read that status under the same mutex. kill and end signal the child's process group
 * only while no status is stored. The destructor kills the child and then joins the reaper, so the
 * thread never outlives the object.
 */
#include "platform/reaped_child_process.hpp"

#include "platform/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <system_error>

namespace corvane {

ReapedChildProcess::ReapedChildProcess(pid_t child) : child_(child) {
    try {
        reaper_ = std::thread([this] { reapWhenEnded(); });
    } catch (const std::system_error& error) {
        killChildProcess(child_);
        throw ChildProcessStartError{error.code().value(),
                                     "start a thread to reap process " + std::to_string(child)};
    }
}

ReapedChildProcess::~ReapedChildProcess() {
    kill();
    reaper_.join();
}

void ReapedChildProcess::reapWhenEnded() {
    // Waits without reaping, so that the child's id stays its own until the mutex is held: a kill made
    // under the mutex before the reap never reaches another process.
    siginfo_t info{};
    int waited;
    while ((waited = ::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOWAIT)) < 0 &&
           errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    // When waitid fails with anything but EINTR, or the reap gives no status, 128 is stored so
    // that waiters still wake.
    status_ = waited == 0 ? waitForChildProcess(child_, std::nullopt).value_or(128) : 128;
    ended_.notify_all();
}

std::optional<int> ReapedChildProcess::exitStatus() {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<int> ReapedChildProcess::wait(std::optional<std::chrono::steady_clock::time_point> end) {
    std::unique_lock lock(mutex_);
    const auto reaped = [this] { return status_.has_value(); };
    if (end) {
        ended_.wait_until(lock, *end, reaped);
    } else {
        ended_.wait(lock, reaped);
    }
    return status_;
}

int ReapedChildProcess::kill() {
    std::unique_lock lock(mutex_);
    if (!status_) {
        ::kill(-child_, SIGKILL);
    }
    // Waits even after sending SIGKILL, so the status returned is the one the reaper stored once
    // the child had really ended.
    ended_.wait(lock, [this] { return status_.has_value(); });
    return *status_;
}

int ReapedChildProcess::end(std::chrono::milliseconds grace) {
    {
        std::unique_lock lock(mutex_);
        if (!status_)
            ::kill(-child_, SIGTERM);
        if (ended_.wait_for(lock, grace, [this] { return status_.has_value(); }))
            return *status_;
    }
    return kill();
}

} // namespace corvane
