/*
 * Tests CorvaneAppLauncher::launchIfNeeded, which opens an application folder when no socket file
 * exists at the control path and then waits for the socket to appear. Most tests pass Options
 * whose open and sleep callbacks only record their calls. The sleep callback creates the socket
 * file after a chosen number of sleeps, as an application that has started would. One test lets
 * the launcher really start a shell script placed as the bundle's program and inspects how that
 * process was detached. Another checks the default candidate list.
 */
#include "mcp_server/corvane_app_launcher.hpp"
#include "platform/application_folder.hpp"
#include "support/temporary_folder.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CorvaneAppLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The socket's folder is created but not the socket itself, so a launch is needed unless a
        // test creates the file.
        socketPath = root / "run" / "control-v1.sock";
        fs::create_directories(socketPath.parent_path());
    }

    /// Options that open nothing for real: they count openings and sleeps.
    CorvaneAppLauncher::Options recordingOptions(std::vector<fs::path> candidates) {
        CorvaneAppLauncher::Options options;
        options.candidates = std::move(candidates);
        options.open = [this](const fs::path& bundle) { opened.push_back(bundle); };
        options.sleep = [this](std::chrono::milliseconds interval) {
            sleeps.push_back(interval);
            // When the count of sleeps reaches socketAppearsAfterSleeps, the socket file is
            // created, and the launcher's next check finds it. With the default 0, the count never
            // matches after a push, so the socket never appears.
            if (sleeps.size() == socketAppearsAfterSleeps) {
                std::ofstream(socketPath) << "";
            }
        };
        return options;
    }

    fs::path makeBundle(const fs::path& path) {
        // A folder counts as a bundle only with Contents/MacOS inside; the "build" folder in a
        // later test lacks it and is skipped.
        fs::create_directories(path / "Contents" / "MacOS");
        return path;
    }

    TemporaryFolder folder{"/tmp"};
    const fs::path& root = folder.path();
    fs::path socketPath;
    std::vector<fs::path> opened;
    std::vector<std::chrono::milliseconds> sleeps;
    size_t socketAppearsAfterSleeps = 0;
};

TEST_F(CorvaneAppLauncherTest, ASocketFileLeftBehindMeansNothingIsOpened) {
    // Any file at the socket path, even an empty regular file, is enough to skip opening anything
    // and waiting.
    std::ofstream(socketPath) << "";
    auto bundle = makeBundle(root / "Corvane.app");
    CorvaneAppLauncher::launchIfNeeded(socketPath, recordingOptions({bundle}));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(CorvaneAppLauncherTest, OpensTheFirstExistingAppFolderAndPollsUntilTheSocketAppears) {
    auto notABundle = root / "build";
    fs::create_directories(notABundle);
    auto missing = root / "Missing.app";
    auto bundle = makeBundle(root / "Corvane.app");
    // The file is created during the sixth sleep, so the check after it succeeds: 6 sleeps, each
    // of 100 ms, and only the existing bundle is opened, after the plain folder and the missing
    // path are passed over.
    socketAppearsAfterSleeps = 6; // first seen at the seventh poll
    CorvaneAppLauncher::launchIfNeeded(socketPath, recordingOptions({notABundle, missing, bundle}));
    EXPECT_EQ(opened, std::vector<fs::path>{bundle});
    EXPECT_EQ(sleeps.size(), 6u);
    EXPECT_EQ(sleeps.front(), 100ms);
}

TEST_F(CorvaneAppLauncherTest, GivesUpAfterFiftySleepsWhenNoSocketAppears) {
    auto bundle = makeBundle(root / "Corvane.app");
    // No socket ever appears here, so the launcher stops after 50 sleeps, about 5 s at 100 ms
    // each.
    CorvaneAppLauncher::launchIfNeeded(socketPath, recordingOptions({bundle}));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(sleeps.size(), 50u);
}

TEST_F(CorvaneAppLauncherTest, WithoutAnyAppFolderReturnsAtOnce) {
    fs::create_directories(root / "plain");
    // Neither candidate is a bundle, so the launcher returns without opening anything or sleeping.
    CorvaneAppLauncher::launchIfNeeded(socketPath, recordingOptions({root / "plain", root / "Gone.app"}));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(sleeps.empty());
}

TEST(CorvaneAppLauncherCandidatesTest, TriesTheFolderAroundTheRelayThenTheInstalledOne) {
    // The first candidate is derived from the running program's path, read through /proc/self/exe.
    // The second is the fixed installed location.
    auto candidates = CorvaneAppLauncher::defaultCandidates();
    ASSERT_EQ(candidates.size(), 2u);
    // This test program is not inside an application folder.
    EXPECT_EQ(candidates[0], applicationFolderAround(fs::read_symlink("/proc/self/exe")));
    EXPECT_EQ(candidates[1], fs::path("/Applications/Corvane.app"));
}

TEST_F(CorvaneAppLauncherTest, StartsTheBundleProgramDetachedWithQuietStreams) {
    auto bundle = makeBundle(root / "Fake.app");
    auto report = root / "report";
    auto program = applicationProgramPath(bundle);
    // The stand-in application notes its session, its parent, its streams and the signals it ignores,
    // then creates the socket.
    std::ofstream(program)
        << "#!/bin/sh\n"
           "streams=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"\n"
           "ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
           "{ echo \"$$\"; ps -o sid= -p $$; ps -o ppid= -p $$; echo \"$streams\"; echo \"$ignored\"; } > '"
        << report.string() << ".tmp'\n"
        << "mv '" << report.string() << ".tmp' '" << report.string() << "'\n"
        << ": > '" << socketPath.string() << "'\n";
    // The script must be executable for the launcher to run it.
    fs::permissions(program, fs::perms::owner_all);

    CorvaneAppLauncher::Options options;
    options.candidates = {bundle};
    // As in the relay, which ignores the broken-pipe signal.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    CorvaneAppLauncher::launchIfNeeded(socketPath, options);
    std::signal(SIGPIPE, previous);
    ASSERT_TRUE(fs::exists(socketPath)) << "the stand-in never ran";
    // The loop waits up to 600 × 50 ms = 30 s for the report to appear.
    for (int wait = 0; wait < 600 && !fs::exists(report); ++wait) {
        std::this_thread::sleep_for(50ms);
    }
    std::ifstream in(report);
    pid_t pid = 0;
    pid_t session = 0;
    pid_t parent = 0;
    std::string input, output, error, ignored;
    in >> pid >> session >> parent >> input >> output >> error >> ignored;
    // A session id equal to the process id means that the program leads a session of its own.
    EXPECT_EQ(session, pid) << "not in a session of its own";
    EXPECT_NE(parent, ::getpid()) << "still a child of the relay";
    EXPECT_EQ(input, "/dev/null");
    EXPECT_EQ(output, "/dev/null");
    EXPECT_EQ(error, "/dev/null");
    ASSERT_FALSE(ignored.empty());
    // SigIgn is a hexadecimal mask in which signal n is bit n−1, so the bit for SIGPIPE must be
    // clear.
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ULL << (SIGPIPE - 1)), 0u)
        << "the application inherited the relay's ignored broken-pipe signal";
}

} // namespace
} // namespace corvane
