#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How the application talks to a capture program that it keeps running (`corvane-capture --serve`):
// each request is one run of the program, its command line and its standard input, and each answer
// is the status that run would exit with and the message it would print. Both go over the program's
// standard input and output, every text behind its length, so that any byte may appear in them.
//
//   request: "<argument count> <length of each argument>... <length of the input>\n" arguments input
//   answer:  "<status> <length of the message>\n" message
namespace corvane::capture_exchange {

/// What the name of the file that a capture program writes before renaming it to the capture begins
/// with, in the capture's folder; six letters and digits follow (see temporary_files.hpp).
inline constexpr std::string_view unfinishedCapturePrefix = ".corvane-capture-";

/// The status of a serving capture program that ended because no request came within its idle time.
/// It ends so only after finding no input at all, so that a request written meanwhile was never read.
inline constexpr int idleExitStatus = 75;

/// The most arguments, and the longest argument, a request may carry.
inline constexpr std::size_t mostArguments = 16;
inline constexpr std::size_t longestArgument = 1 << 16;
/// The longest standard input, and the longest message.
inline constexpr std::size_t longestInput = std::size_t{1} << 31;
inline constexpr std::size_t longestMessage = 1 << 16;

struct Request {
    std::vector<std::string> arguments;
    std::string input;
};

struct Answer {
    int status = 0;
    std::string message;
};

/// Where reading a message from the start of a buffer got to.
enum class Reading {
    incomplete, ///< more bytes are needed
    malformed,  ///< the bytes are not such a message, however many follow
    complete,   ///< the message is read, and `used` says how many bytes it took
};

std::string encodeRequest(const Request& request);
std::string encodeAnswer(const Answer& answer);

/// Reads the request at the start of `buffer`.
Reading readRequest(std::string_view buffer, Request& request, std::size_t& used);
/// Reads the answer at the start of `buffer`; a status outside 0 to 255 is malformed.
Reading readAnswer(std::string_view buffer, Answer& answer, std::size_t& used);

} // namespace corvane::capture_exchange
