#include "local_control/local_control_codec.hpp"

namespace corvane {

namespace {

const char* describe(LocalControlCodecError::Kind kind) {
    switch (kind) {
    case LocalControlCodecError::Kind::emptyFrame:
        return "emptyFrame";
    case LocalControlCodecError::Kind::frameTooLarge:
        return "frameTooLarge";
    case LocalControlCodecError::Kind::invalidFrame:
        return "invalidFrame";
    }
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
    auto length = static_cast<std::uint32_t>(payload.size());
    FrameBytes frame;
    frame.reserve(headerSize + payload.size());
    frame.push_back(static_cast<std::uint8_t>(length >> 24));
    frame.push_back(static_cast<std::uint8_t>(length >> 16));
    frame.push_back(static_cast<std::uint8_t>(length >> 8));
    frame.push_back(static_cast<std::uint8_t>(length));
    frame.insert(frame.end(), payload.begin(), payload.end());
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
    if (length == 0) {
        throw LocalControlCodecError(LocalControlCodecError::Kind::emptyFrame);
    }
    if (length > maximumPayloadSize) {
        throw LocalControlCodecError(LocalControlCodecError::Kind::frameTooLarge);
    }
    if (frame.size() != headerSize + length) {
        throw LocalControlCodecError(LocalControlCodecError::Kind::invalidFrame);
    }
    std::string payload(frame.begin() + headerSize, frame.end());
    if (!isValidUTF8(payload)) {
        throw LocalControlCodecError(LocalControlCodecError::Kind::invalidFrame);
    }
    return payload;
}

bool LocalControlCodec::isValidUTF8(std::string_view bytes) {
    std::size_t index = 0;
    while (index < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[index]);
        if (lead < 0x80) {
            ++index;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t value = 0;
        std::uint32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            value = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            value = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            value = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        if (bytes.size() - index <= extra) {
            return false;
        }
        for (std::size_t offset = 1; offset <= extra; ++offset) {
            auto continuation = static_cast<unsigned char>(bytes[index + offset]);
            if ((continuation & 0xC0) != 0x80) {
                return false;
            }
            value = (value << 6) | (continuation & 0x3F);
        }
        if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        index += extra + 1;
    }
    return true;
}

} // namespace corvane
