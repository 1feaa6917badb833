#pragma once

#include "local_control/local_control_codec.hpp"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The MCP stdio transport: one JSON-RPC message per line on an input and an output descriptor.
/// Reading is for one thread; writing may come from any thread, and each message is written whole.
class StdioTransport {
public:
    /// The longest line taken as a message: the largest request frame the relay can send, and room
    /// for the JSON-RPC envelope around the call's arguments. A longer line could never be sent on.
    static constexpr std::size_t defaultMaximumMessageLength = LocalControlCodec::maximumPayloadSize + 64 * 1024;

    /// One line of the input, without its line feed (and without a carriage return before it).
    struct Line {
        enum class Fault {
            none,
            tooLong,     ///< longer than the limit: none of it was kept, `text` is empty
            outOfMemory, ///< no memory to hold it: none of it was kept, `text` is empty
        };
        std::string text;
        Fault fault = Fault::none;
    };

    explicit StdioTransport(int inputDescriptor = 0, int outputDescriptor = 1,
                            std::size_t maximumMessageLength = defaultMaximumMessageLength);
    StdioTransport(const StdioTransport&) = delete;
    StdioTransport& operator=(const StdioTransport&) = delete;

    /// Checks that both descriptors are open; throws the failed call's PlatformError otherwise.
    void connect() const;

    /// The next line; no value once the input has ended or cannot be read. A last line without a line
    /// feed is still delivered. A line over the limit, or one that memory cannot hold, is read to its
    /// end and dropped as it comes, and delivered as its fault alone. Never throws.
    std::optional<Line> readMessage();

    /// Writes the message and a line feed under the writer lock, so answers from several threads never
    /// mix. False when the output is gone; the caller has nobody left to tell.
    bool writeMessage(std::string_view message);

private:
    /// The line that ends at `end` in `pending_`, or the fault that replaces it.
    Line takeLine(std::size_t end);
    /// Drops what is kept of the current line; the rest of it is dropped as it is read.
    void dropLine(Line::Fault fault);

    int inputDescriptor_;
    int outputDescriptor_;
    std::size_t maximumMessageLength_;
    /// Input read and not yet delivered: from `lineStart_` on; no line feed before `scannedUpTo_`.
    std::string pending_;
    std::size_t lineStart_ = 0;
    std::size_t scannedUpTo_ = 0;
    /// Why the line being read is dropped; `none` while it is kept.
    Line::Fault dropping_ = Line::Fault::none;
    bool inputEnded_ = false;
    std::mutex writerLock_;
};

} // namespace corvane
