#pragma once

#include "local_control/local_control_codec.hpp"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The MCP stdio transport: one JSON-RPC message per line on an input and an output descriptor.
/// Reading is for one thread; writing may come from any thread, and each message is written whole.
/// Once the input has ended, a write waits for the output no longer than a limit from the end.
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
    /// Puts the output back in blocking mode when `connect` took it out.
    ~StdioTransport();
    StdioTransport(const StdioTransport&) = delete;
    StdioTransport& operator=(const StdioTransport&) = delete;

    /// Checks that both descriptors are open; throws the failed call's PlatformError otherwise. An output that is a
    /// pipe or a socket is then written without blocking, so that a write waiting for room in it also
    /// sees the input end; once the input has ended, a write waits for the output at most
    /// `outputLimitAfterInputEnd` past the end. A write that runs out of time gives the output up:
    /// it and every later write are dropped.
    void connect(std::chrono::milliseconds outputLimitAfterInputEnd);

    /// The next line; no value once the input has ended or cannot be read. A last line without a line
    /// feed is still delivered. A line over the limit, or one that memory cannot hold, is read to its
    /// end and dropped as it comes, and delivered as its fault alone. Never throws.
    std::optional<Line> readMessage();

    /// When the input was found to have ended (read to its end, or hung up by the writer with lines
    /// still unread), if it was. `look` also looks at the input, without reading or blocking.
    std::optional<std::chrono::steady_clock::time_point> inputEndedAt(bool look = false);

    /// Writes the message and a line feed under the writer lock, so answers from several threads never
    /// mix. False when the output is gone or given up; the caller has nobody left to tell.
    bool writeMessage(std::string_view message);

private:
    /// The line that ends at `end` in `pending_`, or the fault that replaces it.
    Line takeLine(std::size_t end);
    /// Drops what is kept of the current line; the rest of it is dropped as it is read.
    void dropLine(Line::Fault fault);
    void noteInputEnd();
    /// Waits until the output takes more, as long as the limit allows; false once it is over.
    /// `writerLock_` held.
    bool waitForOutput();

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

    std::mutex inputEndLock_;
    std::optional<std::chrono::steady_clock::time_point> inputEndedAt_; ///< guarded by `inputEndLock_`

    std::optional<int> blockingOutputFlags_; ///< the output's flags before `connect`, when it changed them
    std::optional<std::chrono::milliseconds> outputLimitAfterInputEnd_;
    std::mutex writerLock_;
    bool outputGivenUp_ = false; ///< guarded by `writerLock_`
};

} // namespace corvane
