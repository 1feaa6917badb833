#include "mcp_server/stdio_transport.hpp"

#include "platform/log.hpp"
#include "platform/platform_error.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace corvane {

StdioTransport::StdioTransport(int inputDescriptor, int outputDescriptor, std::size_t maximumMessageLength)
    : inputDescriptor_(inputDescriptor), outputDescriptor_(outputDescriptor),
      maximumMessageLength_(maximumMessageLength) {}

StdioTransport::~StdioTransport() {
    if (blockingOutputFlags_) {
        ::fcntl(outputDescriptor_, F_SETFL, *blockingOutputFlags_);
    }
}

void StdioTransport::connect(std::chrono::milliseconds outputLimitAfterInputEnd) {
    for (int descriptor : {inputDescriptor_, outputDescriptor_}) {
        if (::fcntl(descriptor, F_GETFD) == -1) {
            throw systemCallError(errno, "stdio transport");
        }
    }
    outputLimitAfterInputEnd_ = outputLimitAfterInputEnd;
    // Only a pipe or a socket: the client made it for this program alone, where a terminal or a file
    // may be shared with others that expect blocking writes (and a file never blocks).
    struct stat output {};
    const int flags = ::fcntl(outputDescriptor_, F_GETFL);
    if (::fstat(outputDescriptor_, &output) == 0 && (S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode)) &&
        flags != -1 && (flags & O_NONBLOCK) == 0 && ::fcntl(outputDescriptor_, F_SETFL, flags | O_NONBLOCK) == 0) {
        blockingOutputFlags_ = flags;
    }
}

void StdioTransport::noteInputEnd() {
    std::lock_guard lock(inputEndLock_);
    if (!inputEndedAt_) {
        inputEndedAt_ = std::chrono::steady_clock::now();
    }
}

std::optional<std::chrono::steady_clock::time_point> StdioTransport::inputEndedAt(bool look) {
    {
        std::lock_guard lock(inputEndLock_);
        if (inputEndedAt_ || !look) {
            return inputEndedAt_;
        }
    }
    // A pipe whose writer has gone reports a hang-up, a socket whose peer stopped writing a read
    // hang-up, even with lines left in them to read.
    pollfd input{inputDescriptor_, POLLRDHUP, 0};
    if (::poll(&input, 1, 0) == 1) {
        noteInputEnd();
    }
    std::lock_guard lock(inputEndLock_);
    return inputEndedAt_;
}

std::optional<StdioTransport::Line> StdioTransport::readMessage() {
    while (true) {
        if (dropping_ == Line::Fault::none) {
            const std::size_t newline = pending_.find('\n', scannedUpTo_);
            if (newline != std::string::npos) {
                return takeLine(newline);
            }
            scannedUpTo_ = pending_.size();
            if (pending_.size() - lineStart_ > maximumMessageLength_) {
                dropLine(Line::Fault::tooLong);
            }
        }
        if (inputEnded_) {
            if (dropping_ != Line::Fault::none) {
                return Line{{}, std::exchange(dropping_, Line::Fault::none)};
            }
            if (lineStart_ == pending_.size()) {
                return std::nullopt;
            }
            return takeLine(pending_.size());
        }
        // Only the line being read is kept before reading on, so a long line is moved at most once.
        pending_.erase(0, lineStart_);
        scannedUpTo_ -= lineStart_;
        lineStart_ = 0;
        char buffer[65536];
        const ssize_t count = ::read(inputDescriptor_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            inputEnded_ = true;
            noteInputEnd();
            continue;
        }
        if (dropping_ == Line::Fault::none) {
            try {
                pending_.append(buffer, std::size_t(count));
                continue;
            } catch (const std::bad_alloc&) {
                dropLine(Line::Fault::outOfMemory);
            }
        }
        // The line being dropped may end in what was just read; what follows belongs to the next.
        const auto* newline = static_cast<const char*>(std::memchr(buffer, '\n', std::size_t(count)));
        if (newline == nullptr) {
            continue;
        }
        const Line::Fault fault = std::exchange(dropping_, Line::Fault::none);
        try {
            pending_.assign(newline + 1, static_cast<const char*>(buffer) + count);
        } catch (const std::bad_alloc&) {
            dropLine(Line::Fault::outOfMemory); // the next line's start is lost, and it with it
        }
        return Line{{}, fault};
    }
}

StdioTransport::Line StdioTransport::takeLine(std::size_t end) {
    const std::size_t start = lineStart_;
    lineStart_ = end < pending_.size() ? end + 1 : end;
    scannedUpTo_ = lineStart_;
    std::size_t length = end - start;
    if (length > 0 && pending_[start + length - 1] == '\r') {
        --length;
    }
    if (length > maximumMessageLength_) {
        return Line{{}, Line::Fault::tooLong};
    }
    try {
        return Line{pending_.substr(start, length)};
    } catch (const std::bad_alloc&) {
        return Line{{}, Line::Fault::outOfMemory};
    }
}

void StdioTransport::dropLine(Line::Fault fault) {
    std::string().swap(pending_); // gives the memory back
    lineStart_ = 0;
    scannedUpTo_ = 0;
    dropping_ = fault;
}

bool StdioTransport::writeMessage(std::string_view message) {
    // The message and its line feed go out together, without copying the message to add the line feed.
    static const char lineFeed = '\n';
    iovec parts[2] = {{const_cast<char*>(message.data()), message.size()},
                      {const_cast<char*>(&lineFeed), 1}};
    iovec* part = parts;
    int remaining = 2;
    std::lock_guard lock(writerLock_);
    if (outputGivenUp_) {
        return false;
    }
    while (remaining > 0) {
        ssize_t count = ::writev(outputDescriptor_, part, remaining);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitForOutput()) {
                // Whatever is left of this line, and every later line, is dropped: nobody reads them.
                logging::relay().info("the client has not read its answers since its input ended; they are dropped");
                outputGivenUp_ = true;
                return false;
            }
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

bool StdioTransport::waitForOutput() {
    while (true) {
        const std::optional<std::chrono::steady_clock::time_point> ended = inputEndedAt();
        int timeout = -1;
        if (ended && outputLimitAfterInputEnd_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *ended + *outputLimitAfterInputEnd_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            timeout = int(std::min<std::chrono::milliseconds::rep>(left.count(), 60000));
        }
        // While the input goes on, its end is watched too: from then on the wait is limited.
        pollfd watched[2] = {{outputDescriptor_, POLLOUT, 0}, {inputDescriptor_, POLLRDHUP, 0}};
        const int ready = ::poll(watched, ended ? 1 : 2, timeout);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready > 0 && watched[0].revents != 0) {
            return true; // room, or a failure that the write reports
        }
        if (ready > 0 && watched[1].revents != 0) {
            noteInputEnd();
        }
    }
}

} // namespace corvane
