#include "mcp_server/stdio_transport.hpp"

#include <cerrno>
#include <fcntl.h>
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
    std::string line;
    line.reserve(message.size() + 1);
    line.append(message);
    line.push_back('\n');

    std::lock_guard lock(writerLock_);
    size_t written = 0;
    while (written < line.size()) {
        ssize_t count = ::write(outputDescriptor_, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

} // namespace corvane
