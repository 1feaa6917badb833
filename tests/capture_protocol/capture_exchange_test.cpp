/*
 * Tests the capture exchange wire format: encodeRequest and encodeAnswer write a message, and
 * readRequest and readAnswer parse one from the front of a buffer. Each read returns complete,
 * incomplete or malformed, and on complete sets `used` to the number of bytes consumed. A request
 * begins with a header of decimal numbers separated by single spaces. It holds the rectangle, an
 * optional window, an optional tab identity, and the byte lengths of the path and reading parts
 * that follow, with -1 marking an absent number. The file also checks how the temporary file name
 * of an unfinished capture is built and how a window is addressed for tmux.
 */
#include "capture_protocol/capture_exchange.hpp"

#include <climits>
#include <gtest/gtest.h>
#include <string>

namespace corvane {
namespace {

namespace exchange = capture_exchange;

// Cases cover binary bytes and nul in the reading, a newline and nul in the path, 64-bit extremes
// in the rectangle, a tab without a reading, and both largest ids. Length-prefixed parts carry
// such bytes unchanged.
TEST(CaptureExchange, RequestsReadBackAsTheyWereWrittenWhateverBytesTheyHold) {
    const screen_reading::ScreenReading reading{"S0 $1 1 80 24 0 %5 0 0 80 24 1 0 0 1\n", "%5",
                                                std::string("text\0\n\xff", 7), "4021 1765630000 @0 @3"};
    const exchange::Request cases[] = {
        {{8192, 0, 800, 480},
         "/tmp/a b/terminal.png",
         1,
         reading,
         screen_reading::TabIdentity{4021, 1765630000, 3}},
        {{8192, 0, 800, 480}, "/tmp/a b/terminal.png", 1, reading},
        {{-1280, -5, 1080, 700}, "out.png", std::nullopt, std::nullopt},
        {{0, 0, 0, 0}, "", 0, std::nullopt, screen_reading::TabIdentity{1, 0, 0}},
        {{1, 2, 3, 4},
         std::string("with\nnewline and nul\0byte", 26),
         exchange::largestWindow,
         screen_reading::ScreenReading{"", "%0", ""},
         screen_reading::TabIdentity{exchange::largestPid, 9223372036854775807LL, exchange::largestWindow}},
        {{-9223372036854775807LL - 1, 9223372036854775807LL, 0, -1}, "12 34\n", 7, std::nullopt},
    };
    for (const exchange::Request& request : cases) {
        // "next" is appended so the test can check that reading stops exactly at the message's
        // end.
        const std::string encoded = exchange::encodeRequest(request) + "next";
        exchange::Request read;
        std::size_t used = 0;
        ASSERT_EQ(exchange::readRequest(encoded, read, used), exchange::Reading::complete);
        EXPECT_EQ(read, request) << request.outputPath;
        EXPECT_EQ(encoded.substr(used), "next") << "what follows is left for the next request";
    }
}

TEST(CaptureExchange, AReadingWithoutAPaneIdReadsAsNone) {
    const std::string encoded = exchange::encodeRequest(
        {{0, 0, 10, 10}, "a.png", 3, screen_reading::ScreenReading{"S0\n", "", "text"}});
    exchange::Request read;
    std::size_t used = 0;
    ASSERT_EQ(exchange::readRequest(encoded, read, used), exchange::Reading::complete);
    EXPECT_EQ(read.window, 3);
    EXPECT_FALSE(read.reading);
    EXPECT_EQ(used, encoded.size());
}

TEST(CaptureExchange, AnswersReadBackAsTheyWereWritten) {
    // Status and message must survive the round trip, including a newline inside the message and a
    // 1000-byte message.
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
    const std::string request = exchange::encodeRequest(
        {{0, 0, 10, 10}, "/tmp/out.png", 0, screen_reading::ScreenReading{"S0 $0\n", "%0", "text\n"}});
    const std::string answer = exchange::encodeAnswer({1, "corvane-capture: the rectangle is empty"});
    // Every proper prefix, including the empty string, must read as incomplete and never as
    // malformed. A reader fed a stream in pieces can then wait for more bytes instead of rejecting
    // the message.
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
    // The header format is strict: exactly thirteen numbers, single spaces, no sign or padding,
    // and each value within its range. Any breach is malformed rather than incomplete.
    const std::string cases[] = {
        "x 0 10 10 -1 -1 -1 -1 0 0 0 0 0\n",         // not a number
        "0 0 10 10 -1 -1 -1 -1 0 0 0 0\n",           // a length missing
        "0 0 10 10 -1 -1 -1 -1 0 0 0 0 0 0\n",       // a number too many
        "0 0 10 10 -1 -1 -1 -1 0  0 0 0 0\n",        // two spaces
        " 0 0 10 10 -1 -1 -1 -1 0 0 0 0 0\n",        // a leading space
        "0 0 10 10 -1 -1 -1 -1 0 0 0 0 0 \n",        // a trailing space
        "\n",                                        // nothing
        "+0 0 10 10 -1 -1 -1 -1 0 0 0 0 0\n",        // a plus sign
        "0 0 10 10 -2 -1 -1 -1 0 0 0 0 0\n",         // no such window
        "0 0 10 10 4294967296 -1 -1 -1 0 0 0 0 0\n", // a window past tmux's numbers
        "0 0 10 10 -1 -1 -1 -1 0 1 1 1 0\n",         // a reading without a window
        "0 0 10 10 -1 -1 -1 -1 0 0 0 0 1\n",         // a reading's tabs without a window
        "0 0 10 10 -1 7 1 2 0 0 0 0 0\n",            // a tab without a window
        "0 0 10 10 0 7 1 -1 0 0 0 0 0\n",            // part of a tab
        "0 0 10 10 0 0 1 2 0 0 0 0 0\n",             // a tab of no process
        "0 0 10 10 0 2147483648 1 2 0 0 0 0 0\n",    // a tab of a pid past every process
        "0 0 10 10 0 7 -2 2 0 0 0 0 0\n",            // a tab of a server started before 1970
        "0 0 10 10 0 7 1 4294967296 0 0 0 0 0\n",    // a tab past tmux's numbers
        "0 0 10 10 0 -1 -1 -1 -1 0 0 0 0\n",         // a negative length
        "0 0 10 10 0 -1 -1 -1 0 1 0 0 -1\n",         // a negative length of the tabs
        "0 0 10 10 0 -1 -1 -1 65537 0 0 0 0\n",      // a path too long
        "0 0 10 10 0 -1 -1 -1 0 2147483648 1 0 0\n", // a reading too long
        "0 0 10 10 0 -1 -1 -1 0 2147483648 0 0 1\n", // a reading too long by its tabs
        // lengths that overflow
        "0 0 10 10 0 -1 -1 -1 0 0 9223372036854775807 9223372036854775807 9223372036854775807\n",
        "99999999999999999999999 0 10 10 -1 -1 -1 -1 0 0 0 0 0\n", // a number that no integer holds
        std::string(600, '1'),                                     // a header that never ends
    };
    // The expected result is malformed for every case, whether or not the buffer ends early.
    for (const std::string& text : cases) {
        exchange::Request read;
        std::size_t used = 0;
        EXPECT_EQ(exchange::readRequest(text, read, used), exchange::Reading::malformed) << text;
    }
}

TEST(CaptureExchange, MalformedAnswersAreToldApart) {
    // Answers need exactly two numbers: a status from 0 to 255 and a non-negative message length.
    // A length of 70000 is rejected.
    for (const std::string text : {"256 0\n", "0\n", "0 0 0\n", "a 0\n", "1 70000\n", "-1 0\n", "0 -1\n"}) {
        exchange::Answer read;
        std::size_t used = 0;
        EXPECT_EQ(exchange::readAnswer(text, read, used), exchange::Reading::malformed) << text;
    }
}

TEST(CaptureExchange, TheUnfinishedFileIsNamedAfterItsCaptureWithinTheLongestName) {
    const std::string uuid = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    // The prefix is ".corvane-capture-", then the output path's file name, then a dot.
    EXPECT_EQ(exchange::unfinishedCapturePrefixFor("/tmp/corvane-0/Corvane/terminal-" + uuid + ".png"),
              ".corvane-capture-terminal-" + uuid + ".png.");
    EXPECT_EQ(exchange::unfinishedCapturePrefixFor("out.png"), ".corvane-capture-out.png.");
    // Six letters and digits follow the prefix.
    const std::string longest(NAME_MAX, 'n');
    // For the longest allowed file name, the prefix is cut so that the prefix plus six random
    // characters is exactly NAME_MAX. It still starts with the fixed prefix and ends with its dot.
    const std::string prefix = exchange::unfinishedCapturePrefixFor("/tmp/" + longest);
    EXPECT_EQ(prefix.size() + 6, static_cast<std::size_t>(NAME_MAX));
    EXPECT_EQ(prefix.substr(0, exchange::unfinishedCapturePrefix.size()), exchange::unfinishedCapturePrefix);
    EXPECT_EQ(prefix.back(), '.');
}

TEST(CaptureExchange, AWindowIsTargetedByItsSessionId) {
    // The target is "$" followed by the number, which also holds at largestWindow, 4294967295.
    EXPECT_EQ(exchange::windowTarget(0), "$0");
    EXPECT_EQ(exchange::windowTarget(exchange::largestWindow), "$4294967295");
}

} // namespace
} // namespace corvane
