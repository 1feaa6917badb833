#pragma once

#include "platform/open_file.hpp"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace corvane {

/// Closes files on a thread of its own, started with the first file handed over. Every file handed over
/// is closed by the time the closer goes.
class DeferredCloser {
public:
    DeferredCloser() = default;
    ~DeferredCloser();
    DeferredCloser(const DeferredCloser&) = delete;
    DeferredCloser& operator=(const DeferredCloser&) = delete;

    void close(OpenFile file);

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::vector<OpenFile> pending_;
    std::jthread thread_;
};

} // namespace corvane
