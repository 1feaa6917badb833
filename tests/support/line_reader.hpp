#pragma once

#include <cerrno>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace corvane::testing {

/// Reads a program's output line by line from a descriptor it does not own.
class LineReader {
public:
    explicit LineReader(int descriptor) : descriptor_(descriptor) {}

    /// The next whole line, without its line feed; none once the output has ended, or when nothing
    /// came for `timeoutMilliseconds` (-1: no limit).
    std::optional<std::string> next(int timeoutMilliseconds = -1) {
        while (true) {
            const auto newline = pending_.find('\n');
            if (newline != std::string::npos) {
                std::string line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                return line;
            }
            pollfd readable{descriptor_, POLLIN, 0};
            if (timeoutMilliseconds >= 0 && ::poll(&readable, 1, timeoutMilliseconds) == 0) {
                return std::nullopt;
            }
            char buffer[65536];
            const ssize_t count = ::read(descriptor_, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return std::nullopt;
            }
            pending_.append(buffer, std::size_t(count));
        }
    }

private:
    int descriptor_;
    std::string pending_;
};

} // namespace corvane::testing
