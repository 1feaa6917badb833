// Feeds arbitrary bytes to the frame reader as one connection's stream, and every frame it yields to
// the codec and both message decoders. A message that decodes must encode and decode to itself. A
// response that parses whole must be read, in one pass, as the same response, its payload written
// exactly as the parsed payload is written; read to be passed on, its text must be that response
// written again.

#include "bridge_models/json_coding.hpp"
#include "bridge_models/json_scanner.hpp"
#include "local_control/local_control_codec.hpp"
#include "local_control/local_control_messages.hpp"
#include "local_control/unix_socket_connection.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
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

void compareWithTheParsedResponse(const FrameBytes& frame) {
    std::string text;
    LocalControlResponse parsed;
    try {
        text = LocalControlCodec::payload(frame);
        (void)JSONScanner(text, maximumJSONNestingDepth).value(); // deeper text is refused unparsed
        parsed = decodeJSON<LocalControlResponse>(parseJSONText(text), DateForm::secondsSinceReferenceDate);
    } catch (const std::exception&) {
        return;
    }
    LocalControlResponse read;
    try {
        read = LocalControlResponse::fromJSONText(text);
    } catch (const std::exception&) {
        fail("a response that parses whole is not read");
    }
    if (!(read == parsed)) {
        fail("the response is read otherwise than it parses, or its payload written otherwise");
    }
    WrittenLocalControlResponse passedOn;
    try {
        passedOn = WrittenLocalControlResponse::fromJSONText(text);
    } catch (const std::exception&) {
        fail("a response that parses whole is not read to be passed on");
    }
    if (passedOn.text != read.jsonText() || passedOn.requestId != read.requestId || passedOn.ok != read.ok) {
        fail("a response passed on is not the response read and written again");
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
        compareWithTheParsedResponse(frame);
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
