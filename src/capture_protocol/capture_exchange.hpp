#pragma once

#include "capture_protocol/screen_reading.hpp"
#include "capture_protocol/virtual_screen.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// How the application talks to the capture program that it keeps running (`corvane-capture --serve`):
// each request names a capture, and each answer is the status and the message of that capture. Both go
// over the program's standard input and output, every text behind its length, so that any byte may
// appear in them.
//
//   request: "<left> <top> <width> <height> <window> <server pid> <server start time> <tmux window>
//             <length of the output path> <length of the listing> <length of the pane id> <length of
//             the pane text> <length of the window's tabs>\n" path listing paneId paneText windowTabs
//   answer:  "<status> <length of the message>\n" message
// A request without a window has -1 in its place, and one without a tab -1 in each of the tab's three.
namespace corvane::capture_exchange {

/// What the name of the file that a capture program writes before renaming it to the capture begins
/// with, in the capture's folder (see temporary_files.hpp).
inline constexpr std::string_view unfinishedCapturePrefix = ".corvane-capture-";

/// The prefix of the file written for the capture at `capture`: unfinishedCapturePrefix, the capture's
/// own name (cut so that the whole name stays within the longest a file name may be) and a dot; six
/// letters and digits follow. The capture's name ties the file to its capture, so that the application
/// can remove it once the capture failed, whoever else captures meanwhile.
std::string unfinishedCapturePrefixFor(const std::filesystem::path& capture);

/// The status of a serving capture program that ended because no request came within its idle time.
/// It ends so only after finding no input at all, so that a request written meanwhile was never read.
inline constexpr int idleExitStatus = 75;

/// The status of a capture whose window no longer holds the tab it is for, on the same server: the tab
/// closed (perhaps giving its place to another) after its lookup. Nothing is written.
inline constexpr int tabChangedStatus = 2;

/// The longest output path, the longest screen reading (its texts together), and the longest
/// message.
inline constexpr std::size_t longestPath = 1 << 16;
inline constexpr std::size_t longestReading = std::size_t{1} << 31;
inline constexpr std::size_t longestMessage = 1 << 16;

/// The largest tmux session number: tmux numbers sessions, and windows, with 32 bits.
inline constexpr long long largestWindow = 0xFFFFFFFFLL;
/// The largest process id.
inline constexpr long long largestPid = 0x7FFFFFFFLL;

/// One capture: the area of the virtual screen to draw, where the picture goes, and the window (tmux
/// session) expected there, perhaps with the screen as it was read for this capture.
struct Request {
    ScreenRect rect;
    std::string outputPath;
    /// The tmux session number of the window expected in `rect`; none: the program finds the windows
    /// there by itself.
    std::optional<long long> window;
    /// The output of `screen_reading::commands` for `window`, taken apart, which stands for the
    /// program's own reading. Only with `window`, and only with a pane id.
    std::optional<screen_reading::ScreenReading> reading;
    /// The tab that the capture is for, as its lookup found it: the capture fails with tabChangedStatus
    /// unless the screen it draws was read from that tab's server while `window` held the tab. Only with
    /// `window`; none: the window is drawn whichever tabs it holds.
    std::optional<screen_reading::TabIdentity> tab = std::nullopt;

    bool operator==(const Request&) const = default;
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

/// Reads the request at the start of `buffer`. A window outside 0 to largestWindow, a reading or a tab
/// without a window, or a tab with a number out of its range, is malformed; the rectangle's numbers are
/// read as they are, and the capture judges them.
Reading readRequest(std::string_view buffer, Request& request, std::size_t& used);
/// Reads the answer at the start of `buffer`; a status outside 0 to 255 is malformed.
Reading readAnswer(std::string_view buffer, Answer& answer, std::size_t& used);

/// Whether each of the tab's numbers lies in its range: a pid from 1 to largestPid, a start time not
/// before 1970, a window id from 0 to largestWindow. A request holds no other tab.
bool isTab(const screen_reading::TabIdentity& tab);

/// The tmux target of session number `window`: "$" and the number.
std::string windowTarget(long long window);

} // namespace corvane::capture_exchange
