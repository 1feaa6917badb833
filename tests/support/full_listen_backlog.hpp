#pragma once

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace corvane::testing {

/// Connections that fill the listen backlog of a socket nobody accepts on, as a stopped application
/// leaves it: from then on a connect to it blocks. Closed when this goes away.
class FullListenBacklog {
public:
    explicit FullListenBacklog(const std::filesystem::path& socketPath) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socketPath.string().copy(address.sun_path, sizeof address.sun_path - 1);
        while (true) {
            const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (descriptor < 0) {
                throw std::runtime_error("no socket to fill the backlog with");
            }
            if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                const int error = errno;
                ::close(descriptor);
                if (error == EAGAIN && !descriptors_.empty()) {
                    return; // full
                }
                throw std::runtime_error("filling the backlog failed: errno " + std::to_string(error));
            }
            descriptors_.push_back(descriptor);
            if (descriptors_.size() > 4096) {
                throw std::runtime_error("the backlog never filled up");
            }
        }
    }
    ~FullListenBacklog() {
        for (int descriptor : descriptors_) {
            ::close(descriptor);
        }
    }
    FullListenBacklog(const FullListenBacklog&) = delete;
    FullListenBacklog& operator=(const FullListenBacklog&) = delete;

private:
    std::vector<int> descriptors_;
};

} // namespace corvane::testing
