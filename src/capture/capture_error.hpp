#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

/// Any failure of a capture; its message is what the program prints before it exits non-zero.
class CaptureError : public std::runtime_error {
public:
    explicit CaptureError(const std::string& message) : std::runtime_error(message) {}
};

/// A capture for a tab that its window no longer holds on the same server (see
/// capture_exchange::tabChangedStatus).
class TabChangedError : public CaptureError {
public:
    TabChangedError() : CaptureError("the tab has changed since it was looked up") {}
};

} // namespace corvane
