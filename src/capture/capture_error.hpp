#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

/// Any failure of a capture; its message is what the program prints before it exits non-zero.
class CaptureError : public std::runtime_error {
public:
    explicit CaptureError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace corvane
