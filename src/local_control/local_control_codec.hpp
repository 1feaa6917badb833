#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// One whole frame: a 4-byte big-endian payload length followed by that many bytes of UTF-8 JSON.
using FrameBytes = std::vector<std::uint8_t>;

/// A frame that breaks the framing rules. Carries no text of its own beyond its kind.
class LocalControlCodecError : public std::runtime_error {
public:
    enum class Kind { emptyFrame, frameTooLarge, invalidFrame };

    explicit LocalControlCodecError(Kind kind);

    Kind kind() const noexcept { return kind_; }
    bool operator==(const LocalControlCodecError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

/// The length-prefixed frame codec of the local-control socket. Stateless; safe from any thread.
class LocalControlCodec {
public:
    LocalControlCodec() = delete;

    /// The largest payload of one frame in bytes, the length field not counted.
    static constexpr std::size_t maximumPayloadSize = 1048576;
    static constexpr std::size_t headerSize = 4;

    /// Frames an already encoded payload; throws `emptyFrame` or `frameTooLarge`.
    static FrameBytes framePayload(std::string_view payload);

    /// Encodes a message (`jsonText()`) and frames it; encoding errors pass through unchanged.
    template <class Message> static FrameBytes frame(const Message& message) {
        return framePayload(message.jsonText());
    }

    /// Checks one whole received frame and returns a copy of its payload; throws
    /// `LocalControlCodecError`.
    static std::string payload(const FrameBytes& frame);

    /// `payload(frame)` followed by decoding the message (`Message::fromJSONText`); the decoder's
    /// error passes through unchanged.
    template <class Message> static Message decode(const FrameBytes& frame) {
        return Message::fromJSONText(payload(frame));
    }

    /// The frame the application writes on a connection it closes without having read from it:
    /// nothing written there was read. No response reads as it, and a relay that does not know it
    /// takes it for an answer it cannot read.
    static const FrameBytes& refusalFrame();

    /// The unsigned big-endian length held in the first four bytes.
    static std::uint32_t announcedLength(const std::uint8_t* header);
};

} // namespace corvane
