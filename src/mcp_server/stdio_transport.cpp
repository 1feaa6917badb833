#include "mcp_server/stdio_transport.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>

namespace corvane {

StdioTransport::StdioTransport(int inputDescriptor, int outputDescriptor)
    : inputDescriptor_(inputDescriptor), outputDescriptor_(outputDescriptor) {}

void StdioTransport::connect() const {
    for (int descriptor : {inputDescriptor_, outputDescriptor_}) {
        if (::fcntl(descriptor, F_GETFD) == -1) {
            throw std::system_error(errno, std::generic_category(), "stdio transport");
        }
    }
}

std::optional<std::string> StdioTransport::readMessage() {
    while (true) {
        auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        if (inputEnded_) {
            if (pending_.empty()) {
                return std::nullopt;
            }
            std::string line;
            line.swap(pending_);
            return line;
        }
        char buffer[65536];
        ssize_t count = ::read(inputDescriptor_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            inputEnded_ = true;
            continue;
        }
        pending_.append(buffer, static_cast<size_t>(count));
    }
}

bool StdioTransport::writeMessage(std::string_view message) {
    // The message and its line feed go out together, without copying the message to add the line feed.
    static const char lineFeed = '\n';
    iovec parts[2] = {{const_cast<char*>(message.data()), message.size()},
                      {const_cast<char*>(&lineFeed), 1}};
    iovec* part = parts;
    int remaining = 2;
    std::lock_guard lock(writerLock_);
    while (remaining > 0) {
        ssize_t count = ::writev(outputDescriptor_, part, remaining);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        auto written = static_cast<std::size_t>(count);
        while (remaining > 0 && written >= part->iov_len) {
            written -= part->iov_len;
            ++part;
            --remaining;
        }
        if (remaining > 0) {
            part->iov_base = static_cast<char*>(part->iov_base) + written;
            part->iov_len -= written;
        }
    }
    return true;
}

} // namespace corvane
