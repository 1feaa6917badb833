/*
 * Builds and checks the frames of the local-control socket. framePayload puts the payload's length
 * in front as four big-endian bytes, and payload undoes that. payload checks the announced length
 * against zero, against the limit and against the frame's real size, then copies the bytes and
 * checks that they are UTF-8. refusalFrame is made once by framePayload and shared.
 */
#include "local_control/local_control_codec.hpp"

#include "platform/utf8.hpp"

namespace corvane {

namespace {

// Gives the text that runtime_error carries for each kind.
const char* describe(LocalControlCodecError::Kind kind) {
    switch (kind) {
    case LocalControlCodecError::Kind::emptyFrame:
        return "emptyFrame";
    case LocalControlCodecError::Kind::frameTooLarge:
        return "frameTooLarge";
    case LocalControlCodecError::Kind::invalidFrame:
        return "invalidFrame";
    }
    // Reached only for a value outside the three named kinds.
    return "invalidFrame";
}

} // namespace

LocalControlCodecError::LocalControlCodecError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

FrameBytes LocalControlCodec::framePayload(std::string_view payload) {
    if (payload.empty()) {
        throw LocalControlCodecError(LocalControlCodecError::Kind::emptyFrame);
    }
    if (payload.size() > maximumPayloadSize) {
        throw LocalControlCodecError(LocalControlCodecError::Kind::frameTooLarge);
    }
    // This cast cannot lose bits: the size was just checked against maximumPayloadSize (1048576),
    // which is far below 2^32.
    auto length = static_cast<std::uint32_t>(payload.size());
    FrameBytes frame;
    frame.reserve(headerSize + payload.size());
    // The high byte goes first. For example, a 300-byte payload gets the header 00 00 01 2C.
    frame.push_back(static_cast<std::uint8_t>(length >> 24));
    frame.push_back(static_cast<std::uint8_t>(length >> 16));
    frame.push_back(static_cast<std::uint8_t>(length >> 8));
    frame.push_back(static_cast<std::uint8_t>(length));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

const FrameBytes& LocalControlCodec::refusalFrame() {
    // Built on the first call and kept; a function-local static is initialised only once, even if
    // several threads call at the same time.
    static const FrameBytes frame = framePayload(R"({"refused":"unread"})");
    return frame;
}

std::uint32_t LocalControlCodec::announcedLength(const std::uint8_t* header) {
    return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
           (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
}

std::string LocalControlCodec::payload(const FrameBytes& frame) {
    if (frame.size() < headerSize) {
        throw LocalControlCodecError(LocalControlCodecError::Kind::invalidFrame);
    }
    std::uint32_t length = announcedLength(frame.data());
    // The announced length is checked before the frame's size is compared. A header that announces
    // too much is reported as frameTooLarge, even when few bytes follow it.
    if (length == 0) {
        throw LocalControlCodecError(LocalControlCodecError::Kind::emptyFrame);
    }
    if (length > maximumPayloadSize) {
        throw LocalControlCodecError(LocalControlCodecError::Kind::frameTooLarge);
    }
    // Both a short body and extra trailing bytes fail here. For example, a header announcing 5 is
    // accepted only with exactly 9 bytes in the frame.
    if (frame.size() != headerSize + length) {
        throw LocalControlCodecError(LocalControlCodecError::Kind::invalidFrame);
    }
    std::string payload(frame.begin() + headerSize, frame.end());
    if (!isWellFormedUTF8(payload)) {
        throw LocalControlCodecError(LocalControlCodecError::Kind::invalidFrame);
    }
    return payload;
}

} // namespace corvane
