// Feeds arbitrary bytes to the frame reader as one connection's stream, and every frame it yields to
// the codec and both message decoders. A message that decodes must encode and decode to itself. The
// relay's reading of a response must fail exactly where the response reader fails, and read the same
// response, with a payload it keeps as text written exactly as the parsed payload is written.

#include "bridge_models/json_coding.hpp"
#include "local_control/local_control_codec.hpp"
#include "local_control/local_control_messages.hpp"
#include "local_control/unix_socket_connection.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <typeinfo>
#include <unistd.h>

namespace {

using namespace corvane;

template <class Message> void decodeAndRoundTrip(const FrameBytes& frame) {
    Message message;
    try {
        message = LocalControlCodec::decode<Message>(frame);
    } catch (const LocalControlCodecError&) {
        return;
    } catch (const JSONDecodingError&) {
        return;
    }
    Message again = LocalControlCodec::decode<Message>(LocalControlCodec::frame(message));
    if (!(again == message)) {
        std::fprintf(stderr, "a decoded message does not survive encoding and decoding again\n");
        std::abort();
    }
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

/// The failure's kind and text, or an empty text when `read` succeeds.
template <class Read> std::string failureOf(Read read) {
    try {
        read();
    } catch (const std::exception& error) {
        return std::string(typeid(error).name()) + ": " + error.what();
    }
    return {};
}

void compareRelayedReading(const FrameBytes& frame) {
    LocalControlResponse parsed;
    RelayedResponse relayed;
    bool refused = false;
    const std::string parsedFailure =
        failureOf([&] { parsed = LocalControlCodec::decode<LocalControlResponse>(frame); });
    const std::string relayedFailure = failureOf([&] {
        try {
            relayed = LocalControlCodec::decode<RelayedResponse>(frame);
        } catch (const NonCanonicalResponseError&) {
            refused = true;
        }
    });
    if (refused) {
        // A response whose payload is not written as the application writes it; the same response
        // written by the application is taken (see the round trip above).
        if (!parsedFailure.empty()) {
            fail("the relay refuses as not canonical what is no response");
        }
        return;
    }
    if (parsedFailure != relayedFailure) {
        fail("the relay's reading fails otherwise than the response reader");
    }
    if (!parsedFailure.empty()) {
        return;
    }
    if (relayed.dataEnd) {
        if (!parsed.data || parsed.data->text != relayed.dataText()) {
            fail("a payload kept as text is not the parsed payload as it is written");
        }
    } else if (parsed.data) {
        fail("the relay lost a payload");
    }
    relayed.response.data = parsed.data;
    if (!(relayed.response == parsed)) {
        fail("the relay reads another response than the response reader");
    }
}

void readEveryFrame(const std::uint8_t* data, std::size_t size) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        std::abort();
    }
    // The fuzzer's inputs are far smaller than the socket's buffer, so one write takes them whole.
    if (size > 0 && ::write(pair[1], data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    ::close(pair[1]);
    UnixSocketConnection connection(pair[0]);
    while (true) {
        FrameBytes frame;
        try {
            frame = connection.readFrame();
        } catch (const std::exception&) {
            return; // the end of the stream, or a length the reader refuses
        }
        decodeAndRoundTrip<LocalControlRequest>(frame);
        decodeAndRoundTrip<LocalControlResponse>(frame);
        compareRelayedReading(frame);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    readEveryFrame(data, size);
    // The same bytes taken as one whole frame, whatever its length field says.
    FrameBytes frame(data, data + size);
    decodeAndRoundTrip<LocalControlRequest>(frame);
    decodeAndRoundTrip<LocalControlResponse>(frame);
    return 0;
}
