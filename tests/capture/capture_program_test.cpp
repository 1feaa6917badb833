// Runs the capture program against a private tmux server.
#include "capture/color_palette.hpp"
#include "capture_protocol/capture_exchange.hpp"
#include "capture_protocol/screen_reading.hpp"
#include "capture_protocol/virtual_screen.hpp"
#include "decoded_png.hpp"
#include "platform/child_process.hpp"
#include "platform/platform_error.hpp"
#include "support/hanging_tmux.hpp"
#include "support/private_environment.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Declared here so runProgram can hand the test's own environment to posix_spawn.
extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;
using virtual_screen::cellHeight;
using virtual_screen::cellWidth;

// Path of the program under test, supplied by the build as a macro.
const char* const captureProgram = CORVANE_CAPTURE_PROGRAM;

struct RunResult {
    // Stays -1 when the spawn fails or the child ends by a signal rather than exiting.
    int exitStatus = -1;
    std::string errorText;
};

/// Runs the program with `arguments`, with nothing on its standard input.
RunResult runProgram(const std::vector<std::string>& arguments, const fs::path& errorFile) {
    // posix_spawn takes non-const char pointers; the strings stay alive until it returns because
    // `arguments` and captureProgram outlive the call.
    std::vector<char*> argv{const_cast<char*>(captureProgram)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The argument list must end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to a file truncated on each run, so errorText holds only this run's
    // output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Standard input reads from /dev/null, so the program sees end of input at once.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    RunResult result;
    if (posix_spawn(&pid, captureProgram, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Blocks until the child ends, with no deadline of its own.
        waitpid(pid, &status, 0);
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(errorFile);
    // Reading up to a NUL character takes the whole file as one string, newlines included.
    std::getline(in, result.errorText, '\0');
    return result;
}

/// The program kept running (`--serve`), spoken to over a socket as the application speaks to it.
class ServingProgram {
public:
    /// `early` is on the program's input before it starts.
    explicit ServingProgram(const std::string& idleMilliseconds = "60000", const std::string& early = {}) {
        int ends[2];
        // The test keeps ends[0] and ends[1] goes to the program; SOCK_CLOEXEC keeps both ends out
        // of any other child the test starts, such as the tmux runs.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        // Written before the program starts, `early` waits in the socket buffer as the first bytes
        // the program reads; MSG_NOSIGNAL turns a closed peer into an error rather than SIGPIPE.
        EXPECT_EQ(::send(ends[0], early.data(), early.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(early.size()));
        pid_ = startChildProcess({captureProgram, "--serve", idleMilliseconds}, ends[1], ends[1], -1);
        ::close(ends[1]);
        socket_ = ends[0];
    }
    ~ServingProgram() {
        // Closing the input first lets the program end on end of input; waiting before that would
        // block until its idle time ran out.
        closeInput();
        // pid_ is -1 after exitStatus(), so a status already collected is not waited for again.
        if (pid_ > 0)
            waitForChildProcess(pid_, std::nullopt);
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    /// The answer to one capture; a status of -1 when the program ended without one.
    capture_exchange::Answer capture(const capture_exchange::Request& request) {
        send(capture_exchange::encodeRequest(request));
        return answer();
    }

    capture_exchange::Answer answer() {
        capture_exchange::Answer answer{-1, {}};
        std::size_t used = 0;
        char buffer[4096];
        // readAnswer parses from the start of received_ and, once it has a whole answer, sets
        // `used` to the bytes it took; bytes beyond that are kept for the next answer.
        while (capture_exchange::readAnswer(received_, answer, used) ==
               capture_exchange::Reading::incomplete) {
            const ssize_t count = ::recv(socket_, buffer, sizeof buffer, 0);
            // End of stream or a recv error before a whole answer arrives yields the status -1
            // answer.
            if (count <= 0)
                return {-1, {}};
            received_.append(buffer, static_cast<std::size_t>(count));
        }
        received_.erase(0, used);
        return answer;
    }

    void signal(int number) { ASSERT_EQ(::kill(pid_, number), 0); }

    void closeInput() {
        // socket_ becomes -1, so a second call closes nothing.
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
    }

    /// Waits for the program to end, and gives its exit status.
    int exitStatus() {
        // Clearing pid_ keeps the destructor from waiting a second time.
        const int status = *waitForChildProcess(pid_, std::nullopt);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int socket_ = -1;
    std::string received_;
};

class CaptureProgramTest : public ::testing::Test {
protected:
    // Every capture here writes into root_/out, and several tests check afterwards that the folder
    // holds nothing else.
    void SetUp() override { fs::create_directory(root_ / "out"); }

    void TearDown() override {
        // Only a test that started a session has a server to kill.
        if (serverStarted_)
            tmux({"kill-server"});
    }

    ChildProcessResult tmux(std::vector<std::string> arguments) {
        // `-f /dev/null` starts tmux with an empty configuration, so user settings do not change
        // layout or colours.
        arguments.insert(arguments.begin(), {"tmux", "-f", "/dev/null"});
        return runChildProcess(arguments);
    }

    /// Starts the private server with one window running `command`, and waits until the window shows
    /// `expected` (without a deadline that a slow machine could miss: the test's own timeout bounds it).
    void startWindow(const std::string& command, int columns, int rows) {
        // The -x and -y sizes fix the window's cells, from which the tests derive picture sizes:
        // 30 columns give 30 * cellWidth pixels.
        ASSERT_EQ(tmux({"new-session", "-d", "-s", "main", "-x", std::to_string(columns), "-y",
                        std::to_string(rows), command})
                      .exitStatus,
                  0);
        serverStarted_ = true;
        // Every window started here takes slot 0; tests that need another slot reassign it.
        giveSlot("main", 0);
    }

    /// A window of two panes, "left" and "right", in slot 0, so that one pane is read with the listing and
    /// the other on its own; and a window "other" in slot 1.
    void startTwoPanesBesideAnotherWindow() {
        // Each pane prints coloured text and then execs a long sleep, so the pane stays open
        // showing that text.
        startWindow("printf '\\033[31mleft\\033[0m'; exec sleep 100000", 41, 5);
        // -h splits side by side, making the new pane main:0.1 on the right.
        ASSERT_EQ(tmux({"split-window", "-h", "-t", "main", "printf '\\033[1;34mright'; exec sleep 100000"})
                      .exitStatus,
                  0);
        ASSERT_EQ(tmux({"new-session", "-d", "-s", "other", "-x", "20", "-y", "3",
                        "printf other; exec sleep 100000"})
                      .exitStatus,
                  0);
        giveSlot("other", 1);
        // Waiting on each target ensures all three texts are drawn before any capture.
        waitForText("main:0.0", "left");
        waitForText("main:0.1", "right");
        waitForText("other", "other");
    }

    /// What the terminal script does before a capture: gives the window its slot of the screen.
    void giveSlot(const std::string& session, long long slot) {
        // @corvane-slot is a tmux user option; windowRectangle reads it back to place the window's
        // area.
        ASSERT_EQ(tmux({"set-option", "-t", session, "@corvane-slot", std::to_string(slot)}).exitStatus, 0);
    }

    void waitForText(const std::string& target, const std::string& expected) {
        // Polls every 20 ms; capture-pane -p prints the pane's visible text.
        while (tmux({"capture-pane", "-p", "-t", target}).standardOutput.find(expected) == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::string query(const std::string& target, const std::string& format) {
        std::string text = tmux({"display-message", "-p", "-t", target, format}).standardOutput;
        // display-message -p ends its output with a newline, which the stoi and stoll calls on the
        // result must not see.
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    /// The window's area as the terminal script reports it.
    ScreenRect windowRectangle(const std::string& session) {
        const long long slot = std::stoll(query(session, "#{@corvane-slot}"));
        // windowArea's optional is dereferenced, so the slot and size must be ones it gives an
        // area for.
        return *virtual_screen::windowArea(slot, std::stoi(query(session, "#{window_width}")),
                                           std::stoi(query(session, "#{window_height}")));
    }

    /// The tmux session number of `session`, by which a request names the window.
    long long windowNumber(const std::string& session) {
        // tmux prints session ids with a leading '$': "$3" becomes 3.
        return std::stoll(query(session, "#{session_id}").substr(1));
    }

    /// A capture of `rect` into `output` by the program that the test keeps running, handed over as the
    /// application hands it: naming the window expected there (or none), perhaps with the screen as it
    /// was read for the capture.
    capture_exchange::Answer capture(const ScreenRect& rect, const fs::path& output,
                                     std::optional<long long> window = std::nullopt,
                                     std::optional<screen_reading::ScreenReading> reading = std::nullopt) {
        return serving().capture({rect, output.string(), window, std::move(reading)});
    }

    /// The program that the test keeps running.
    ServingProgram& serving() {
        // Started on first use, so tests that never capture start no program, and later captures
        // reuse this one.
        if (!serving_)
            serving_ = std::make_unique<ServingProgram>();
        return *serving_;
    }

    std::vector<fs::path> filesIn(const fs::path& folder) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
        return files;
    }

    testing::PrivateEnvironment environment_;
    // A reference into environment_, which is declared before it and so is built first; swapping
    // the two declarations would bind it to an unconstructed object.
    const fs::path& root_ = environment_.root();
    bool serverStarted_ = false;
    // Declared last, so destroyed before environment_; its destructor closes the program's input
    // and waits for it to end.
    std::unique_ptr<ServingProgram> serving_;
};

// Counts pixels in the rectangle whose red, green and blue each lie within 39 of `color`: for
// orange {255,128,0}, a pixel {230,150,20} counts.
int countNear(const DecodedPng& png, int x, int y, int width, int height, Rgb color) {
    int count = 0;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column) {
            const Rgb p = png.pixel(column, row);
            if (std::abs(p.red - color.red) < 40 && std::abs(p.green - color.green) < 40 &&
                std::abs(p.blue - color.blue) < 40)
                ++count;
        }
    return count;
}

TEST_F(CaptureProgramTest, CapturesColouredTextOfAWindow) {
    const Rgb orange{255, 128, 0};
    const Rgb teal{0, 95, 135}; // palette entry 24
    // A first line of six orange H's in 24-bit colour, then a second line of four spaces on
    // palette background 24 followed by default-coloured text.
    startWindow(
        "printf '\\033[38;2;255;128;0mHHHHHH\\033[0m\\n\\033[48;5;24m    \\033[0m done'; exec sleep 100000",
        30, 6);
    waitForText("main", "done");
    const fs::path output = root_ / "out" / "window.png";

    const capture_exchange::Answer answer = capture(windowRectangle("main"), output);

    ASSERT_EQ(answer.status, 0) << answer.message;
    const DecodedPng png = readPng(output);
    ASSERT_EQ(png.width, 30 * cellWidth);
    ASSERT_EQ(png.height, 6 * cellHeight);
    // Each of the six H cells on the first line must hold more than ten orange pixels.
    for (int column = 0; column < 6; ++column)
        EXPECT_GT(countNear(png, column * cellWidth, 0, cellWidth, cellHeight, orange), 10) << column;
    // Rows 2 to 5, below both printed lines.
    EXPECT_EQ(countNear(png, 0, 2 * cellHeight, png.width, 4 * cellHeight, orange), 0)
        << "no foreground below the text";
    EXPECT_EQ(countNear(png, 6 * cellWidth, 0, png.width - 6 * cellWidth, cellHeight, orange), 0)
        << "no foreground after the text";
    // Centre of the first cell of the second line, one of the four teal spaces.
    EXPECT_EQ(png.pixel(cellWidth / 2, cellHeight + cellHeight / 2), teal) << "background of the second line";
    // Near the top of column 5, past the teal spaces and the reset space, the default background
    // shows.
    EXPECT_EQ(png.pixel(5 * cellWidth + cellWidth / 2, cellHeight + 1), palette::defaultBackground);
    EXPECT_EQ(filesIn(root_ / "out").size(), 1u) << "no temporary file is left";
}

TEST_F(CaptureProgramTest, WindowWithTwoPanesShowsABorderBetweenThem) {
    startWindow("printf left; exec sleep 100000", 41, 5);
    ASSERT_EQ(tmux({"split-window", "-h", "-t", "main", "printf right; exec sleep 100000"}).exitStatus, 0);
    waitForText("main:0.1", "right");
    // The left pane's width in cells is the border's column, since the right pane starts one
    // column past it.
    const int borderColumn = std::stoi(query("main:0.0", "#{pane_width}"));
    ASSERT_EQ(std::stoi(query("main:0.1", "#{pane_left}")), borderColumn + 1);
    const fs::path output = root_ / "out" / "panes.png";

    const capture_exchange::Answer answer = capture(windowRectangle("main"), output);

    ASSERT_EQ(answer.status, 0) << answer.message;
    const DecodedPng png = readPng(output);
    ASSERT_EQ(png.width, 41 * cellWidth);
    // Middle of the border column, sampled on every pixel row.
    const int borderX = borderColumn * cellWidth + cellWidth / 2;
    for (int y = 0; y < png.height; ++y) {
        const Rgb p = png.pixel(borderX, y);
        // Which pane is active picks between the two border colours, so either is accepted.
        ASSERT_TRUE(p == palette::paneBorder || p == palette::activePaneBorder) << "row " << y;
    }
    // Both panes' text is there, each at its place.
    EXPECT_GT(countNear(png, 0, 0, 4 * cellWidth, cellHeight, palette::defaultForeground), 10);
    // Five cells of text starting just right of the border.
    EXPECT_GT(countNear(png, (borderColumn + 1) * cellWidth, 0, 5 * cellWidth, cellHeight,
                        palette::defaultForeground),
              10);
}

TEST_F(CaptureProgramTest, ANamedWindowGivesTheSamePicture) {
    // A window in another slot, which a wrong name points at.
    startTwoPanesBesideAnotherWindow();
    const ScreenRect rect = windowRectangle("main");
    const fs::path plain = root_ / "out" / "plain.png";
    ASSERT_EQ(capture(rect, plain).status, 0);
    const DecodedPng expected = readPng(plain);
    ASSERT_EQ(expected.width, 41 * cellWidth);

    // The window's own number, another session's number and a number no session has must all give
    // pixels identical to the unnamed capture.
    for (const long long window : {windowNumber("main"), windowNumber("other"), 987654LL}) {
        const fs::path output = root_ / "out" / "named.png";
        const capture_exchange::Answer answer = capture(rect, output, window);
        ASSERT_EQ(answer.status, 0) << window << answer.message;
        const DecodedPng png = readPng(output);
        EXPECT_EQ(png.width, expected.width) << window;
        EXPECT_EQ(png.height, expected.height) << window;
        EXPECT_TRUE(png.pixels == expected.pixels) << window;
    }
}

TEST_F(CaptureProgramTest, AReadingInTheRequestStandsForTheProgramsOwn) {
    startWindow("printf '\\033[31mbefore\\033[0m'; exec sleep 100000", 20, 3);
    waitForText("main", "before");
    const std::string window = query("main", "#{session_id}");
    const ScreenRect rect = windowRectangle("main");
    // Reads the screen as a separate tmux call: the reading commands print their parts separated
    // by a fresh marker, and split divides the output by it.
    const std::string marker = screen_reading::newMarker();
    std::vector<std::string> reading{"tmux", "-f", "/dev/null"};
    for (const std::string& argument : screen_reading::commands(window, marker))
        reading.push_back(argument);
    const ChildProcessResult read = runChildProcess(reading);
    ASSERT_EQ(read.exitStatus, 0) << read.standardError;
    const std::optional<screen_reading::ScreenReading> handedOver =
        screen_reading::split(read.standardOutput, marker);
    ASSERT_TRUE(handedOver) << read.standardOutput;
    const fs::path before = root_ / "out" / "before.png";
    // Captured while the window still shows the red text the reading holds.
    ASSERT_EQ(capture(rect, before).status, 0);

    // The window shows other text now: the reading still shows the earlier text, as it was read.
    ASSERT_EQ(
        tmux({"respawn-pane", "-k", "-t", "main", "printf '\\033[32mafter'; exec sleep 100000"}).exitStatus,
        0);
    waitForText("main", "after");
    const fs::path after = root_ / "out" / "after.png";
    ASSERT_EQ(capture(rect, after).status, 0);
    const fs::path handed = root_ / "out" / "handed.png";
    // Handed the earlier reading, the program draws it instead of the window's current text, so
    // the picture matches before.png and not after.png.
    const capture_exchange::Answer answer = capture(rect, handed, windowNumber("main"), handedOver);

    ASSERT_EQ(answer.status, 0) << answer.message;
    EXPECT_TRUE(readPng(handed).pixels == readPng(before).pixels);
    EXPECT_FALSE(readPng(handed).pixels == readPng(after).pixels);
}

TEST_F(CaptureProgramTest, AWindowIsDrawnOnlyWhileItHoldsTheTabOnTheTabsServer) {
    // A tab behind the window's current one, one that has closed, and a tab of another window.
    startTwoPanesBesideAnotherWindow();
    // -d keeps main's current window in front; "main:" puts the new one at the next free index, 1,
    // behind it.
    ASSERT_EQ(tmux({"new-window", "-d", "-t", "main:", "exec sleep 100000"}).exitStatus, 0);
    const std::string current = query("main", "#{window_id}");
    // A window at index 9 is created and killed, leaving an id that no window has.
    ASSERT_EQ(tmux({"new-window", "-d", "-t", "main:9", "exec sleep 100000"}).exitStatus, 0);
    const std::string closedTab = query("main:9", "#{window_id}");
    ASSERT_EQ(tmux({"kill-window", "-t", "main:9"}).exitStatus, 0);
    // The server's pid and start time, together with a window id, make up a tab's identity;
    // changing either of the first two stands for a different server.
    const long long pid = std::stoll(query("main", "#{pid}"));
    const long long started = std::stoll(query("main", "#{start_time}"));
    const auto tab = [&](const std::string& windowId) {
        // tmux window ids read like "@5"; substr(1) drops the '@'.
        return screen_reading::TabIdentity{pid, started, std::stoll(windowId.substr(1))};
    };
    const screen_reading::TabIdentity shown = tab(current);
    const screen_reading::TabIdentity behind = tab(query("main:1", "#{window_id}"));
    const long long window = windowNumber("main");
    const ScreenRect rect = windowRectangle("main");
    const fs::path plain = root_ / "out" / "plain.png";
    ASSERT_EQ(capture(rect, plain).status, 0);
    const DecodedPng expected = readPng(plain);
    // Removed so each case can check that the folder is empty afterwards.
    fs::remove(plain);

    // The screen as the tab's lookup reads it, and as if that had been another server with the same ids.
    const std::string marker = screen_reading::newMarker();
    // windowTarget(window) names the main window in the form the reading commands take.
    const std::optional<screen_reading::ScreenReading> read = screen_reading::split(
        tmux(screen_reading::commands(capture_exchange::windowTarget(window), marker)).standardOutput,
        marker);
    ASSERT_TRUE(read);
    screen_reading::ScreenReading ofAnotherServer = *read;
    // Relies on the tab listing beginning with the server's pid: replacing those digits with pid +
    // 1 makes the reading claim another server.
    ofAnotherServer.windowTabs.replace(0, std::to_string(pid).size(), std::to_string(pid + 1));
    screen_reading::ScreenReading withoutServer = *read;
    // An empty tab listing leaves the reading without the server it came from.
    withoutServer.windowTabs.clear();

    struct Case {
        const char* name;
        std::optional<long long> window;
        screen_reading::TabIdentity tab;
        std::optional<screen_reading::ScreenReading> reading;
        bool drawn;
    };
    const Case cases[] = {
        {"the window's current tab", window, shown, std::nullopt, true},
        {"a tab behind the current one", window, behind, std::nullopt, true},
        {"a tab that has closed", window, tab(closedTab), std::nullopt, false},
        {"a tab of another window", window, tab(query("other", "#{window_id}")), std::nullopt, false},
        {"the tab's ids on another server",
         window,
         {pid + 1, started, shown.tmuxWindow},
         std::nullopt,
         false},
        {"the tab's ids on a server started later",
         window,
         {pid, started + 1, shown.tmuxWindow},
         std::nullopt,
         false},
        {"a window that has gone", 987654, shown, std::nullopt, false},
        {"the lookup's reading", window, shown, read, true},
        {"a reading of another server", window, shown, ofAnotherServer, false},
        {"a reading that does not say where it was read", window, shown, withoutServer, false},
        // The reading matches, but the pane read on its own comes from the server there now.
        {"a reading of a server that has been replaced",
         window,
         {pid + 1, started, shown.tmuxWindow},
         ofAnotherServer,
         false},
    };
    for (const Case& test : cases) {
        const fs::path output = root_ / "out" / "tab.png";
        const capture_exchange::Answer answer =
            serving().capture({rect, output.string(), test.window, test.reading, test.tab});
        if (test.drawn) {
            ASSERT_EQ(answer.status, 0) << test.name << ": " << answer.message;
            EXPECT_TRUE(readPng(output).pixels == expected.pixels) << test.name;
            fs::remove(output);
        } else {
            // Every undrawn case gets the distinct tab-changed status rather than a general
            // failure.
            EXPECT_EQ(answer.status, capture_exchange::tabChangedStatus)
                << test.name << ": " << answer.message;
            EXPECT_EQ(answer.message, "corvane-capture: the tab has changed since it was looked up")
                << test.name;
        }
        // Drawn cases remove their file and refused ones write none, so the folder is empty after
        // every case.
        EXPECT_TRUE(filesIn(root_ / "out").empty()) << test.name;
    }
}

TEST_F(CaptureProgramTest, RectangleLargerThanTheWindowShowsBackgroundAround) {
    startWindow("printf ready; exec sleep 100000", 10, 3);
    giveSlot("main", virtual_screen::slotsPerRow + 3);
    waitForText("main", "ready");
    // Computed independently from the same slot and size, so the rectangle lines up with the area
    // the program derives.
    const ScreenRect area = *virtual_screen::windowArea(virtual_screen::slotsPerRow + 3, 10, 3);
    const fs::path output = root_ / "out" / "around.png";

    // Starts at the window's corner but is 20 pixels wider than its ten columns and 100 pixels
    // tall.
    const capture_exchange::Answer answer = capture({area.left, area.top, 10 * cellWidth + 20, 100}, output);

    ASSERT_EQ(answer.status, 0) << answer.message;
    const DecodedPng png = readPng(output);
    ASSERT_EQ(png.width, 10 * cellWidth + 20);
    ASSERT_EQ(png.height, 100);
    // x = 10 * cellWidth is the first pixel column past the window's last cell.
    EXPECT_EQ(png.pixel(10 * cellWidth, 0), palette::emptyScreen);
    // y = 3 * cellHeight is the first pixel row below the window's three rows.
    EXPECT_EQ(png.pixel(5 * cellWidth, 3 * cellHeight), palette::emptyScreen);
    // Inside the window, the window's own background replaces the empty-screen colour.
    EXPECT_NE(png.pixel(cellWidth, 0), palette::emptyScreen);
}

TEST_F(CaptureProgramTest, EachWindowIsCapturedFromItsOwnArea) {
    const Rgb firstColour{255, 0, 0};
    const Rgb secondColour{0, 0, 255};
    // 900 columns are 9000 pixels, more than windows once stood apart: the first reaches no further
    // than its own area all the same.
    startWindow("printf '\\033[48;2;255;0;0m%900s\\033[0mfirst' ''; exec sleep 100000", 900, 2);
    ASSERT_EQ(tmux({"new-session", "-d", "-s", "second", "-x", "12", "-y", "2",
                    "printf '\\033[48;2;0;0;255m  \\033[0m second'; exec sleep 100000"})
                  .exitStatus,
              0);
    // The second window takes slot 1, next to main's slot 0.
    giveSlot("second", 1);
    waitForText("main", "first");
    waitForText("second", "second");
    const fs::path output = root_ / "out" / "second.png";

    const capture_exchange::Answer answer = capture(windowRectangle("second"), output);

    ASSERT_EQ(answer.status, 0) << answer.message;
    const DecodedPng png = readPng(output);
    ASSERT_EQ(png.width, 12 * cellWidth);
    EXPECT_EQ(png.pixel(cellWidth, cellHeight / 2), secondColour);
    // None of main's red spills into slot 1's picture.
    EXPECT_EQ(countNear(png, 0, 0, png.width, png.height, firstColour), 0);
}

TEST_F(CaptureProgramTest, WindowsThatDoNotHaveASlotOfTheirOwnAreNotCaptured) {
    startWindow("printf first; exec sleep 100000", 12, 2);
    ASSERT_EQ(
        tmux({"new-session", "-d", "-s", "second", "-x", "12", "-y", "2", "printf second; exec sleep 100000"})
            .exitStatus,
        0);
    // Taken while the second window has no slot, so main alone is in this area.
    const ScreenRect rect = windowRectangle("main");
    const fs::path output = root_ / "out" / "shared.png";

    // The second window has no slot: only the first is in slot 0's area.
    ASSERT_EQ(capture(rect, output).status, 0);
    fs::remove(output);

    // Both claim slot 0: the area does not show exactly one window, whichever window the caller names.
    giveSlot("second", 0);
    for (const capture_exchange::Answer& shared :
         {capture(rect, output), capture(rect, output, windowNumber("main"))}) {
        EXPECT_NE(shared.status, 0);
        EXPECT_NE(shared.message.find("more than one terminal window"), std::string::npos) << shared.message;
        EXPECT_FALSE(fs::exists(output));
    }

    // Neither has one.
    ASSERT_EQ(tmux({"set-option", "-u", "-t", "main", "@corvane-slot"}).exitStatus, 0);
    ASSERT_EQ(tmux({"set-option", "-u", "-t", "second", "@corvane-slot"}).exitStatus, 0);
    EXPECT_NE(capture(rect, output).status, 0);
    EXPECT_FALSE(fs::exists(output));
}

struct FailingCapture {
    const char* name;
    std::optional<ScreenRect> rect; ///< none: the window's area
    std::string output;             ///< "{out}" stands for the output folder
    std::optional<long long> window = std::nullopt;
    std::optional<screen_reading::ScreenReading> reading = std::nullopt;
};

class CaptureProgramFailure : public CaptureProgramTest,
                              public ::testing::WithParamInterface<FailingCapture> {};

TEST_P(CaptureProgramFailure, AnswersNonZeroAndWritesNothing) {
    startWindow("exec sleep 100000", 20, 4);
    // A plain file in the output folder, for the case whose parent path is a file; the final check
    // expects it to stay the folder's only entry.
    std::ofstream(root_ / "out" / "plain-file") << "not a folder";
    std::string output = GetParam().output;
    // Every case's output contains "{out}", whose five characters are replaced by the output
    // folder's path.
    output.replace(output.find("{out}"), 5, (root_ / "out").string());

    // Cases without a rectangle capture main's own area, so only their output path makes them
    // fail.
    const capture_exchange::Answer answer = capture(GetParam().rect.value_or(windowRectangle("main")), output,
                                                    GetParam().window, GetParam().reading);

    EXPECT_NE(answer.status, 0);
    EXPECT_NE(answer.message.find("corvane-capture: "), std::string::npos) << answer.message;
    // Messages stay short, under 200 bytes.
    EXPECT_LT(answer.message.size(), 200u);
    // Nothing is written, not even a temporary file.
    EXPECT_EQ(filesIn(root_ / "out"), std::vector<fs::path>{root_ / "out" / "plain-file"});
}

// Cases naming window 0 repeat the failures with a window named; the last also hands over a
// reading, which still does not make a rectangle outside every window succeed.
const FailingCapture failingCaptures[] = {
    {"empty_rectangle", ScreenRect{0, 0, 0, 0}, "{out}/a.png"},
    {"no_such_window", ScreenRect{500000, 0, 200, 80}, "{out}/a.png"},
    {"across_two_slots", ScreenRect{99900, 0, 200, 80}, "{out}/a.png"},
    {"above_every_window", ScreenRect{0, -500, 200, 80}, "{out}/a.png"},
    {"folder_missing", std::nullopt, "{out}/missing/a.png"},
    {"parent_is_a_file", std::nullopt, "{out}/plain-file/a.png"},
    {"output_is_a_folder", std::nullopt, "{out}"},
    {"named_window_elsewhere", ScreenRect{500000, 0, 200, 80}, "{out}/a.png", 0},
    {"named_window_folder_missing", std::nullopt, "{out}/missing/a.png", 0},
    {"named_window_empty_rectangle", ScreenRect{0, 0, 0, 0}, "{out}/a.png", 0},
    {"reading_elsewhere", ScreenRect{500000, 0, 200, 80}, "{out}/a.png", 0,
     screen_reading::ScreenReading{"S0 $0 1 20 4 0 %0 0 0 20 4 1 0 0 1\n", "%0", "text\n"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CaptureProgramFailure, ::testing::ValuesIn(failingCaptures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureProgramTest, AFailedSystemCallIsAnsweredAsItsPlatformErrorReads) {
    startWindow("exec sleep 100000", 20, 4);
    const fs::path missing = root_ / "out" / "missing";
    const capture_exchange::Answer answer = capture(windowRectangle("main"), missing / "a.png");
    // A failed system call answers status 1, and the message is the program's prefix followed by
    // systemCallError's text for ENOENT on creating a temporary file in the missing folder.
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.message,
              std::string("corvane-capture: ") +
                  systemCallError(ENOENT, "create a temporary file in " + missing.string()).what());
}

TEST_F(CaptureProgramTest, KeptRunningItAnswersEachCaptureAsASeparateRunWould) {
    startWindow("printf '\\033[31mfirst\\033[0m'; exec sleep 100000", 30, 4);
    // The second window prints bold blue text with non-ASCII bytes and is split into two panes, so
    // the kept program meets a different layout from main's.
    ASSERT_EQ(tmux({"new-session", "-d", "-s", "second", "-x", "41", "-y", "5",
                    "printf '\\033[1;34msecond \\342\\224\\200\\342\\226\\210'; exec sleep 100000"})
                  .exitStatus,
              0);
    ASSERT_EQ(tmux({"split-window", "-h", "-t", "second", "printf right; exec sleep 100000"}).exitStatus, 0);
    giveSlot("second", 1);
    waitForText("main", "first");
    waitForText("second:0.1", "right");
    const long long mainId = windowNumber("main");
    const ScreenRect mainArea = windowRectangle("main");
    const ScreenRect secondArea = windowRectangle("second");
    struct Case {
        ScreenRect rect;
        std::string output; ///< inside the output folder
        std::optional<long long> window;
    };
    // Successful and failing captures interleave: an empty rectangle, a missing folder, a wrong
    // window number and the right one.
    const Case cases[] = {
        {mainArea, "1.png", std::nullopt},         {secondArea, "2.png", std::nullopt},
        {{0, 0, 0, 0}, "3.png", std::nullopt},     {mainArea, "4.png", mainId + 1},
        {mainArea, "missing/5.png", std::nullopt}, {mainArea, "6.png", mainId},
        {secondArea, "8.png", std::nullopt},       {mainArea, "9.png", std::nullopt},
    };
    // The kept program writes into root_/kept and each fresh program into root_/out, under the
    // same names.
    fs::create_directory(root_ / "kept");

    ServingProgram program;
    for (const Case& test : cases) {
        // A program of its own for this capture alone, ended once it has answered.
        const capture_exchange::Answer alone =
            ServingProgram().capture({test.rect, (root_ / "out" / test.output).string(), test.window, {}});
        const capture_exchange::Answer answer =
            program.capture({test.rect, (root_ / "kept" / test.output).string(), test.window, {}});
        ASSERT_EQ(answer.status, alone.status) << test.output;
        std::string message = answer.message; // names the folder it was given
        // Maps the kept folder's path in the message to the out folder's, so the two messages can
        // be compared.
        if (const auto at = message.find((root_ / "kept").string()); at != std::string::npos)
            message.replace(at, (root_ / "kept").string().size(), (root_ / "out").string());
        EXPECT_EQ(message, alone.message) << test.output;
        EXPECT_EQ(fs::exists(root_ / "kept" / test.output), fs::exists(root_ / "out" / test.output))
            << test.output;
        if (alone.status == 0) {
            EXPECT_TRUE(readPng(root_ / "kept" / test.output).pixels ==
                        readPng(root_ / "out" / test.output).pixels)
                << test.output;
        }
    }
    // Six cases succeed (1, 2, 4, 6, 8 and 9) and the failing ones leave nothing, so six entries
    // mean that no temporary file remains.
    EXPECT_EQ(filesIn(root_ / "kept").size(), 6u) << "no temporary file is left";
    program.closeInput();
    // End of input makes the program exit 0.
    EXPECT_EQ(program.exitStatus(), 0) << "the end of its input ends it";
}

TEST_F(CaptureProgramTest, KeptRunningItEndsOnARequestThatDoesNotReadAsOne) {
    ServingProgram program;
    // A well-formed request with an empty rectangle is answered with status 1, and the program
    // keeps running.
    EXPECT_EQ(program.capture({{0, 0, 0, 0}, (root_ / "out" / "a.png").string(), std::nullopt, std::nullopt})
                  .status,
              1);
    // Bytes that do not parse as a request get one last answer and end the program with status 1.
    program.send("1 2 3 4\nabcdef");
    const capture_exchange::Answer answer = program.answer();
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.message, "corvane-capture: the request does not read as one");
    EXPECT_EQ(program.exitStatus(), 1);
}

TEST_F(CaptureProgramTest, KeptRunningItEndsWhenNoRequestComesWithinItsIdleTime) {
    // With an idle time of 0 and no request, the program ends at once with idleExitStatus.
    ServingProgram idle("0");
    EXPECT_EQ(idle.exitStatus(), capture_exchange::idleExitStatus);

    // Once a request has begun to arrive, it is read whole however slowly it comes.
    const std::string request =
        capture_exchange::encodeRequest({{0, 0, 0, 0}, "a.png", std::nullopt, std::nullopt});
    // Three bytes of the request wait on the socket before the program starts; the rest come 100
    // ms later, five times its 20 ms idle time.
    ServingProgram slow("20", request.substr(0, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    slow.send(request.substr(3));
    // The request is read whole and answered; its empty rectangle gives this message.
    EXPECT_EQ(slow.answer().message, "corvane-capture: the rectangle is empty");
}

TEST_F(CaptureProgramTest, ItRunsOnlyKeptRunningAndNeedsItsIdleTime) {
    const std::string output = (root_ / "out" / "a.png").string();
    // A capture on the command line, no arguments, and each malformed --serve list must all exit 1
    // with the usage on standard error.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{},
                                               {"-x", "-R", "0,0,200,80", output},
                                               {"--serve"},
                                               {"--serve", "soon"},
                                               {"--serve", "-1"},
                                               {"--serve", "1", "2"}}) {
        const RunResult run = runProgram(arguments, root_ / "stderr");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.errorText.find("usage: corvane-capture --serve"), std::string::npos) << run.errorText;
    }
    // None of these runs writes a file.
    EXPECT_TRUE(filesIn(root_ / "out").empty());
}

TEST_F(CaptureProgramTest, FailsWithoutWritingWhenNoTmuxServerAnswers) {
    const fs::path output = root_ / "out" / "none.png";

    // This test starts no tmux session, so there is no server to answer the capture.
    const capture_exchange::Answer answer = capture({0, 0, 100, 100}, output);

    EXPECT_NE(answer.status, 0);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(filesIn(root_ / "out").empty());
}

// However it is told to stop, the program ends the tmux it runs, and all that tmux started, before it ends
// itself: it leaves nothing behind that the application could no longer reach.
TEST_F(CaptureProgramTest, ToldToStopWhileTmuxHangsItEndsThatTmuxAndAllItStarted) {
    struct Case {
        const char* name;
        std::function<void(ServingProgram&)> tell;
    };
    const Case cases[] = {
        {"terminated", [](ServingProgram& program) { program.signal(SIGTERM); }},
        {"interrupted", [](ServingProgram& program) { program.signal(SIGINT); }},
        {"input_closed", [](ServingProgram& program) { program.closeInput(); }},
    };
    for (const Case& test : cases) {
        const testing::HangingTmux tmux(root_ / test.name, "capture-pane");
        const fs::path output = root_ / "out" / (std::string(test.name) + ".png");
        ServingProgram program;
        // The request names window 1 and a 100-pixel square; the test then waits until the hanging
        // tmux has been reached.
        program.send(capture_exchange::encodeRequest({{0, 0, 100, 100}, output.string(), 1, std::nullopt}));
        tmux.waitUntilHung();
        // Two hung processes must exist before the program is told to stop, so the check below
        // covers more than one.
        ASSERT_EQ(tmux.hungProcesses().size(), 2u) << test.name;

        // Each case stops the program a different way: SIGTERM, SIGINT or end of input.
        test.tell(program);
        // Well under the program's own limit on a tmux run, which would end that tmux anyway.
        EXPECT_TRUE(tmux.allEnd(std::chrono::seconds(5))) << test.name;
        // Stopped mid-capture, the program exits non-zero and leaves no picture.
        EXPECT_NE(program.exitStatus(), 0) << test.name;
        EXPECT_FALSE(fs::exists(output)) << test.name;
    }
}

} // namespace
} // namespace corvane
