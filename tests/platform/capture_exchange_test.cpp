/*
 * Checks the byte framing that carries a capture request (arguments and input) and its answer
 * (status and message). Each encode function's output is read back by the matching read function,
 * which returns complete, incomplete or malformed and sets `used` to the bytes it consumed. The
 * round trips, truncated prefixes and rejected headers together fix the header form:
 * space-separated decimal counts ended by a newline.
 */
#include "platform/capture_exchange.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane {
namespace {

namespace exchange = capture_exchange;

TEST(CaptureExchange, RequestsReadBackAsTheyWereWrittenWhateverBytesTheyHold) {
    // The payloads hold spaces, newlines, empty strings, zero bytes and text shaped like a header,
    // so only the encoded lengths can mark where each piece ends. The length-taking string
    // constructors keep embedded zero bytes that a plain literal would cut off.
    const exchange::Request cases[] = {
        {{"-x", "-R", "8192,0,800,480", "/tmp/a b/terminal.png"}, "$1 corvane-capture-1\nS0 $1 ...\n"},
        {{}, ""},
        {{"", "with\nnewline", std::string("nul\0byte", 8)}, std::string("\0\n\xff", 3)},
        {{"12 34\n"}, "5 6\n"},
    };
    for (const exchange::Request& request : cases) {
        // The trailing "next" shows the reader stops at the message end and reports that point in
        // `used`, rather than consuming the whole buffer.
        const std::string encoded = exchange::encodeRequest(request) + "next";
        exchange::Request read;
        std::size_t used = 0;
        ASSERT_EQ(exchange::readRequest(encoded, read, used), exchange::Reading::complete);
        EXPECT_EQ(read.arguments, request.arguments);
        EXPECT_EQ(read.input, request.input);
        EXPECT_EQ(encoded.substr(used), "next") << "what follows is left for the next request";
    }
}

TEST(CaptureExchange, AnswersReadBackAsTheyWereWritten) {
    for (const exchange::Answer& answer :
         {exchange::Answer{0, ""}, exchange::Answer{1, "corvane-capture: no\nway"},
          exchange::Answer{255, std::string(1000, 'x')}}) {
        const std::string encoded = exchange::encodeAnswer(answer);
        exchange::Answer read;
        std::size_t used = 0;
        ASSERT_EQ(exchange::readAnswer(encoded, read, used), exchange::Reading::complete);
        EXPECT_EQ(read.status, answer.status);
        EXPECT_EQ(read.message, answer.message);
        EXPECT_EQ(used, encoded.size());
    }
}

TEST(CaptureExchange, EveryShorterPartOfAMessageIsIncomplete) {
    const std::string request = exchange::encodeRequest({{"-x", "-R", "0,0,10,10", "/tmp/out.png"}, "$0\n"});
    const std::string answer = exchange::encodeAnswer({1, "corvane-capture: the rectangle is empty"});
    // Every prefix, from empty to one byte short, must be incomplete and never malformed, so a
    // caller reading a stream can simply wait for more bytes.
    for (std::size_t length = 0; length < request.size(); ++length) {
        exchange::Request read;
        std::size_t used = 0;
        EXPECT_EQ(exchange::readRequest(request.substr(0, length), read, used), exchange::Reading::incomplete)
            << length;
    }
    for (std::size_t length = 0; length < answer.size(); ++length) {
        exchange::Answer read;
        std::size_t used = 0;
        EXPECT_EQ(exchange::readAnswer(answer.substr(0, length), read, used), exchange::Reading::incomplete)
            << length;
    }
}

TEST(CaptureExchange, MalformedRequestsAreToldApart) {
    const std::string cases[] = {
        "x 1\n",     // not a number
        "1 2\n",     // a length for the input but none for the argument
        "1 2 3 4\n", // more lengths than arguments
        "0  0\n",    // two spaces
        " 0 0\n",    // a leading space
        "0 0 \n",    // a trailing space
        "\n",        // nothing
        "-1 0\n",    // a sign
        [] {
            // The header declares 17 arguments, and the loop appends 18 zero lengths (0 through
            // 17): 17 for the arguments and 1 for the input. The header is otherwise well formed,
            // so only the count's upper bound can reject it.
            std::string tooMany = "17"; // more arguments than a capture may have
            for (int argument = 0; argument <= 17; ++argument)
                tooMany += " 0";
            return tooMany + "\n";
        }(),
        "1 65537 0\n",                 // an argument too long
        "0 4294967296000\n",           // an input too long
        "99999999999999999999999 0\n", // a count that no integer holds
        std::string(600, '1'),         // a header that never ends
    };
    // The 600-digit header has no newline yet must be malformed rather than incomplete, so the
    // reader bounds how long it waits for a header to end.
    for (const std::string& text : cases) {
        exchange::Request read;
        std::size_t used = 0;
        EXPECT_EQ(exchange::readRequest(text, read, used), exchange::Reading::malformed) << text;
    }
}

TEST(CaptureExchange, MalformedAnswersAreToldApart) {
    // 256 is rejected where 255 was accepted above, and a 70000-byte message where 1000 was. "0\n"
    // lacks the message length, and "0 0 0\n" has a field too many.
    for (const std::string text : {"256 0\n", "0\n", "0 0 0\n", "a 0\n", "1 70000\n", "-1 0\n"}) {
        exchange::Answer read;
        std::size_t used = 0;
        EXPECT_EQ(exchange::readAnswer(text, read, used), exchange::Reading::malformed) << text;
    }
}

} // namespace
} // namespace corvane
