/*
 * Tests how log lines are leveled, formatted and routed. The level comes from CORVANE_LOG, and a
 * line carries a local time with its offset, a category, a level and text. logToStandardError
 * writes the same form as the library's loggers for programs without them. configure points every
 * category at one private file capped in size and rotated, or reports failure while standard error
 * keeps working. configure changes global state, so LogFileTest clears it after each test.
 */
#include "platform/log.hpp"
#include "platform/log_line.hpp"
#include "support/scoped_time_zone.hpp"
#include "support/temporary_folder.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace corvane::logging {
namespace {

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask keeps only the permission, setuid, setgid and sticky bits, so results compare
    // directly with 0600 or 0700.
    return info.st_mode & 07777;
}

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LogTest, LevelComesFromTheEnvironmentWithInfoAsDefault) {
    // Only the four lowercase names are recognised. Unset, empty, unknown and upper-case values
    // all fall back to info.
    const std::pair<const char*, spdlog::level::level_enum> cases[] = {
        {"error", spdlog::level::err},    {"warn", spdlog::level::warn},  {"info", spdlog::level::info},
        {"debug", spdlog::level::debug},  {nullptr, spdlog::level::info}, {"", spdlog::level::info},
        {"verbose", spdlog::level::info}, {"DEBUG", spdlog::level::info},
    };
    for (const auto& [value, level] : cases) {
        EXPECT_EQ(levelFromEnvironment(value), level) << (value ? value : "(unset)");
    }
}

TEST(LogTest, ALineHoldsTheLocalTimeWithItsOffsetTheCategoryTheLevelAndTheText) {
    // 2026-03-04T05:06:07.089 UTC.
    const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1772600767089));
    // These are POSIX TZ strings, whose offset counts west as positive. XYZ-5:30 is five and a
    // half hours ahead of UTC, so 05:06 becomes 10:36 with +05:30.
    const std::pair<const char*, const char*> cases[] = {
        {"UTC0", "2026-03-04T05:06:07.089+00:00"},
        {"XYZ-5:30", "2026-03-04T10:36:07.089+05:30"},
        {"XYZ3:45", "2026-03-04T01:21:07.089-03:45"},
    };
    for (const auto& [zone, stamp] : cases) {
        const testing::ScopedTimeZone local(zone);
        EXPECT_EQ(logLine(time, "capture", "info", "drawing without the font: gone"),
                  std::string(stamp) + " capture info: drawing without the font: gone")
            << zone;
    }
}

TEST(LogTest, AProgramWithoutTheLibraryLogsLinesInTheLibrarysFormAtItsLevel) {
    // setenv changes the whole process, so the variable is saved here and restored after the loop.
    const char* saved = std::getenv("CORVANE_LOG");
    const std::string savedLevel = saved ? saved : "";
    struct Case {
        const char* level;
        bool infoShown;
        bool warningShown;
    };
    for (const Case& test :
         {Case{nullptr, true, true}, Case{"warn", false, true}, Case{"error", false, false}}) {
        // Unset means info, so both lines show. warn hides the note, and error hides both.
        if (test.level)
            ::setenv("CORVANE_LOG", test.level, 1);
        else
            ::unsetenv("CORVANE_LOG");
        ::testing::internal::CaptureStderr();
        logToStandardError("capture", Level::info, "a note");
        logToStandardError("capture", Level::warning, "a warning");
        const std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(written.find(" capture info: a note\n") != std::string::npos, test.infoShown) << written;
        EXPECT_EQ(written.find(" capture warning: a warning\n") != std::string::npos, test.warningShown)
            << written;
    }
    if (saved)
        ::setenv("CORVANE_LOG", savedLevel.c_str(), 1);
    else
        ::unsetenv("CORVANE_LOG");

    // A logger of the library writes the same form: only the time differs.
    ::testing::internal::CaptureStderr();
    logToStandardError("capture", Level::warning, "same");
    logger("capture").warn("same");
    logger("capture").flush();
    const std::string both = ::testing::internal::GetCapturedStderr();
    // The fallback line comes first. Equal lengths and equal text after the fixed-width stamp show
    // that the two writers differ only in the time.
    const std::size_t lineEnd = both.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << both;
    const std::string first = both.substr(0, lineEnd + 1);
    const std::string second = both.substr(lineEnd + 1);
    ASSERT_EQ(first.size(), second.size()) << both;
    const std::size_t stampLength = std::string_view("2026-03-04T05:06:07.089+00:00").size();
    EXPECT_EQ(first.substr(stampLength), " capture warning: same\n");
    EXPECT_EQ(second.substr(stampLength), first.substr(stampLength));
}

TEST(LogTest, ApplicationLogFileFollowsTheStateFolderRule) {
    EXPECT_EQ(applicationLogFile("/state", "/home/u"), std::filesystem::path("/state/Corvane/corvane.log"));
    // A relative first argument is ignored like a missing one, and the path then falls back to
    // .local/state under the home folder. With neither, there is no file.
    EXPECT_EQ(applicationLogFile(nullptr, "/home/u"),
              std::filesystem::path("/home/u/.local/state/Corvane/corvane.log"));
    EXPECT_EQ(applicationLogFile("relative", "/home/u"),
              std::filesystem::path("/home/u/.local/state/Corvane/corvane.log"));
    EXPECT_EQ(applicationLogFile(nullptr, nullptr), std::nullopt);
}

class LogFileTest : public ::testing::Test {
protected:
    // An empty configuration after each test keeps later tests from logging into this test's
    // temporary file.
    void TearDown() override { configure({}); }

    TemporaryFolder folder;
};

TEST_F(LogFileTest, APrivateFileInAPrivateFolderReceivesEveryCategory) {
    const auto file = folder / "state" / "Corvane" / "corvane.log";
    // configure creates both missing parent folders. The file must end up 0600 and its folder
    // 0700.
    ASSERT_TRUE(configure({file}));
    logger("core").warn("history could not be saved: {}", "disk full");
    logger("relay").error("socket gone");
    // debug is below the default info level, so it must not reach the file.
    logger("core").debug("not shown at the info level");
    logger("core").flush();
    logger("relay").flush();

    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(file.parent_path()), 0700);
    const std::string text = contentsOf(file);
    EXPECT_NE(text.find("core warning: history could not be saved: disk full"), std::string::npos) << text;
    EXPECT_NE(text.find("relay error: socket gone"), std::string::npos) << text;
    EXPECT_EQ(text.find("not shown"), std::string::npos) << text;
}

TEST_F(LogFileTest, TheFileIsCappedAndRotatedFilesArePrivateToo) {
    const auto file = folder / "corvane.log";
    // The file is capped at 4096 bytes with two rotated copies. 400 lines of over 40 bytes each
    // far exceed the three files' 12288 bytes, so the oldest text is dropped instead of making a
    // fourth file.
    ASSERT_TRUE(configure({file, 4096, 2}));
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 400; ++i) {
        logger("app").warn("line {} of a long run of warnings", i);
    }
    logger("app").flush();
    ::testing::internal::GetCapturedStderr();
    for (const auto& name : {"corvane.log", "corvane.1.log", "corvane.2.log"}) {
        ASSERT_TRUE(std::filesystem::exists(folder / name)) << name;
        EXPECT_LE(std::filesystem::file_size(folder / name), 4096u) << name;
        EXPECT_EQ(modeOf(folder / name), 0600) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "corvane.3.log"));
    // The newest line sits in the base file, not in a rotated one.
    EXPECT_NE(contentsOf(file).find("line 399"), std::string::npos);
}

/// Whether every descriptor of ours that refers to `file` is closed on exec; false when there is none.
bool closedOnExec(const std::filesystem::path& file) {
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // Each /proc/self/fd entry links to the open file. A failed read gives an empty path,
        // which never matches.
        if (std::filesystem::read_symlink(entry.path(), error) != file)
            continue;
        found = true;
        const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC) == 0)
            return false;
    }
    return found;
}

TEST_F(LogFileTest, TheFileIsClosedOnExecAlsoOnceItWasRotated) {
    const auto file = folder / "corvane.log";
    ASSERT_TRUE(configure({file, 4096, 2}));
    // Rotation opens a new descriptor for the base file, so close-on-exec is checked both before
    // and after it.
    EXPECT_TRUE(closedOnExec(file));
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 200; ++i) {
        logger("app").warn("line {} of a long run of warnings", i);
    }
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(std::filesystem::exists(folder / "corvane.1.log"));
    EXPECT_TRUE(closedOnExec(file));
}

TEST_F(LogFileTest, AnUnusableFolderIsReportedAndStandardErrorStillWorks) {
    std::ofstream(folder / "blocker") << "a file where the folder should be";
    // A regular file where the folder must go makes configure fail. Logging afterwards still
    // reaches standard error.
    EXPECT_FALSE(configure({folder / "blocker" / "corvane.log"}));
    ::testing::internal::CaptureStderr();
    logger("control").error("still heard");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("control error: still heard"), std::string::npos) << err;
}

} // namespace
} // namespace corvane::logging
