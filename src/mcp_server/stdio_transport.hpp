#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The MCP stdio transport: one JSON-RPC message per line on an input and an output descriptor.
/// Reading is for one thread; writing may come from any thread, and each message is written whole.
class StdioTransport {
public:
    explicit StdioTransport(int inputDescriptor = 0, int outputDescriptor = 1);
    StdioTransport(const StdioTransport&) = delete;
    StdioTransport& operator=(const StdioTransport&) = delete;

    /// Checks that both descriptors are open; throws std::system_error otherwise.
    void connect() const;

    /// The next line without its line feed (and without a carriage return before it); no value once
    /// the input has ended or cannot be read. A last line without a line feed is still delivered.
    std::optional<std::string> readMessage();

    /// Writes the message and a line feed under the writer lock, so answers from several threads never
    /// mix. False when the output is gone; the caller has nobody left to tell.
    bool writeMessage(std::string_view message);

private:
    int inputDescriptor_;
    int outputDescriptor_;
    std::string pending_;
    bool inputEnded_ = false;
    std::mutex writerLock_;
};

} // namespace corvane
