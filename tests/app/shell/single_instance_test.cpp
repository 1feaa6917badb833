/*
 * Tests the single-instance lock, the private runtime folder and the window activation socket. It
 * then runs the real application binary in isolated folders to check a second launch, refused
 * launches, quitting while tmux hangs, and a cancelled call. SingleInstanceLockTest gives each
 * test a temporary folder. SecondLaunchTest adds owner-only XDG and temp subfolders, and its
 * launch() starts CORVANE_APP_BINARY pointed at them with the offscreen platform. Its TearDown
 * stops and deletes every process that launch() started. QuitTest and CancelledCallTest put a
 * shell-script tmux first on PATH to record or stall calls. The tests wait on files, sockets and
 * output in bounded polling loops.
 */
#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "local_control/local_control_client.hpp"
#include "local_control/local_control_messages.hpp"
#include "local_control/request_cancellation.hpp"
#include "qt_support/qt_test_support.hpp"
#include "shell/single_instance_lock.hpp"
#include "shell/window_activation.hpp"
#include "support/wrapped_tmux.hpp"

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Outcome = SingleInstanceLock::Outcome;

// Every path the tests use lies inside folder, which QTemporaryDir removes when the fixture is
// destroyed.
class SingleInstanceLockTest : public ::testing::Test {
protected:
    fs::path root() const { return fs::path(folder.path().toStdString()); }
    fs::path lockFile() const { return root() / "instance.lock"; }

    QTemporaryDir folder;
};

TEST_F(SingleInstanceLockTest, OneHolderAtATime) {
    // acquire returns an outcome and an optional lock. In this test the lock is present only with
    // Outcome::acquired.
    auto [first, held] = SingleInstanceLock::acquire(lockFile());
    ASSERT_EQ(first, Outcome::acquired);
    ASSERT_TRUE(held.has_value());
    // The lock file's mode is owner read and write only (0600).
    EXPECT_EQ((fs::status(lockFile()).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);

    // A second acquire is refused while the first lock is held, even from the same process.
    auto [second, refused] = SingleInstanceLock::acquire(lockFile());
    EXPECT_EQ(second, Outcome::heldByAnotherCopy);
    EXPECT_FALSE(refused.has_value());

    // Moving the lock keeps it held; dropping it frees it.
    SingleInstanceLock moved = std::move(*held);
    // Resetting the optional destroys the moved-from object, and the lock must stay held by moved.
    held.reset();
    EXPECT_EQ(SingleInstanceLock::acquire(lockFile()).first, Outcome::heldByAnotherCopy);
    { [[maybe_unused]] SingleInstanceLock gone = std::move(moved); }
    // Once gone has left its scope, the lock is released and can be acquired again.
    EXPECT_EQ(SingleInstanceLock::acquire(lockFile()).first, Outcome::acquired);
}

TEST_F(SingleInstanceLockTest, ALinkOrAFolderAtThePathIsNotUsed) {
    // A dangling link at the lock path gives unavailable, and its target is never created, so
    // acquire does not follow the link.
    fs::create_symlink(root() / "elsewhere", lockFile());
    EXPECT_EQ(SingleInstanceLock::acquire(lockFile()).first, Outcome::unavailable);
    EXPECT_FALSE(fs::exists(root() / "elsewhere"));
    fs::remove(lockFile());
    // A directory at the lock path is refused in the same way.
    fs::create_directory(lockFile());
    EXPECT_EQ(SingleInstanceLock::acquire(lockFile()).first, Outcome::unavailable);
}

TEST_F(SingleInstanceLockTest, TheLockLivesInTheControlSocketsPrivateFolderEvenUnderAWorldWritableBase) {
    // The base is made world-writable with the sticky bit, like a shared temp folder. The private
    // folder must still end up owner-only.
    fs::permissions(root(), fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    const Environment environment = {{"XDG_RUNTIME_DIR", root().string()}};
    const fs::path privateFolder = SingleInstanceLock::privateFolder(environment);
    // The folder is XDG_RUNTIME_DIR/app.corvane.Corvane with mode 0700.
    EXPECT_EQ(privateFolder, root() / "app.corvane.Corvane");
    EXPECT_EQ(fs::status(privateFolder).permissions() & fs::perms::all, fs::perms::owner_all);

    // A folder someone put there in its place is refused, not used.
    fs::remove(privateFolder);
    fs::create_directory(root() / "planted");
    // A link to another directory in the folder's place makes privateFolder throw.
    fs::create_directory_symlink(root() / "planted", privateFolder);
    EXPECT_THROW(SingleInstanceLock::privateFolder(environment), std::exception);
    // Only root can chown. A real directory owned by another user id must also be refused.
    if (::geteuid() == 0) {
        fs::remove(privateFolder);
        fs::create_directory(privateFolder);
        ASSERT_EQ(::chown(privateFolder.c_str(), 65534, 65534), 0);
        EXPECT_THROW(SingleInstanceLock::privateFolder(environment), std::exception);
    }
}

TEST_F(SingleInstanceLockTest, AShowRequestReachesTheListenerAndFailsWithoutOne) {
    testing::testApplication();
    const fs::path socket = root() / WindowActivation::socketFileName;
    // With no listener, requestShow with a zero timeout returns false.
    EXPECT_FALSE(WindowActivation::requestShow(socket, std::chrono::milliseconds(0)));

    { std::ofstream(socket) << "left by a crashed copy"; }
    // A stale regular file already sits at the socket path, and the listener must still come up.
    WindowActivation activation(socket);
    ASSERT_TRUE(activation.listening());
    int shown = 0;
    QObject::connect(&activation, &WindowActivation::showRequested, [&] { ++shown; });
    // The request is sent from another thread, so this thread stays free to wait for
    // showRequested.
    std::thread second([&] { EXPECT_TRUE(WindowActivation::requestShow(socket)); });
    EXPECT_TRUE(testing::waitUntil([&] { return shown > 0; }));
    second.join();
    // One request produces exactly one signal.
    EXPECT_EQ(shown, 1);
}

/// The real program in private folders, as a user's second launch finds it.
class SecondLaunchTest : public SingleInstanceLockTest {
protected:
    void SetUp() override {
        // Each folder is made owner-only (0700) before any launch uses it.
        for (const char* name : {"run", "data", "config", "state", "tmp", "tmux"}) {
            fs::create_directory(root() / name);
            fs::permissions(root() / name, fs::perms::owner_all, fs::perm_options::replace);
        }
    }

    // Each running process gets terminate, then up to 30 s to end, then kill. Every started
    // process is deleted, whatever its state.
    void TearDown() override {
        for (QProcess* process : started) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(30000)) {
                    process->kill();
                    process->waitForFinished();
                }
            }
            delete process;
        }
    }

    // pathBefore is put ahead of PATH so that a fake tmux is found first. The returned reference
    // stays owned by started until TearDown.
    QProcess& launch(const QString& pathBefore = {}) {
        auto* process = new QProcess;
        started.push_back(process);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!pathBefore.isEmpty()) {
            environment.insert(QStringLiteral("PATH"),
                               pathBefore + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        }
        // Each variable points at the fixture's subfolder. Launches within one test share state,
        // but none touches the user's own folders.
        for (const auto& [variable, name] : {std::pair{"XDG_RUNTIME_DIR", "run"},
                                             {"XDG_DATA_HOME", "data"},
                                             {"XDG_CONFIG_HOME", "config"},
                                             {"XDG_STATE_HOME", "state"},
                                             {"TMPDIR", "tmp"},
                                             {"TMUX_TMPDIR", "tmux"}}) {
            environment.insert(QString::fromLatin1(variable), folder.filePath(QString::fromLatin1(name)));
        }
        // The offscreen platform lets the application run without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(CORVANE_APP_BINARY), {});
        return *process;
    }

    fs::path privateFolder() const { return root() / "run" / "app.corvane.Corvane"; }

    std::vector<QProcess*> started;
};

TEST_F(SecondLaunchTest, ASecondLaunchShowsTheRunningCopysWindowAndLeavesItsSocketAlone) {
    QProcess& first = launch();
    const fs::path activationSocket = privateFolder() / WindowActivation::socketFileName;
    const fs::path controlSocket = privateFolder() / "control-v1.sock";
    // Polls for up to 1200 rounds of 100 ms, about two minutes, until both sockets exist.
    // waitForFinished returns early if the first copy exits.
    for (int round = 0; round < 1200 && !(fs::exists(activationSocket) && fs::exists(controlSocket));
         ++round) {
        first.waitForFinished(100);
    }
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
    ASSERT_TRUE(fs::exists(activationSocket));
    // The control socket's inode is recorded so that a replaced socket would show a different
    // st_ino.
    struct stat before {};
    ASSERT_EQ(::stat(controlSocket.c_str(), &before), 0);

    QProcess& second = launch();
    // The second copy must end on its own within 60 s, normally, with code 0 and nothing on
    // stderr.
    ASSERT_TRUE(second.waitForFinished(60000)) << "the second copy kept running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError().toStdString(), "");

    QByteArray firstLog;
    // Gathers the first copy's stderr for up to 300 rounds of 100 ms until the line appears.
    for (int round = 0; round < 300 && !firstLog.contains("showing the main window for a second launch");
         ++round) {
        first.waitForReadyRead(100);
        firstLog += first.readAllStandardError();
    }
    EXPECT_TRUE(firstLog.contains("showing the main window for a second launch")) << firstLog.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    struct stat after {};
    ASSERT_EQ(::stat(controlSocket.c_str(), &after), 0);
    // The same inode shows the second launch neither removed nor recreated the control socket.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // The same line is in the application's private log file in the state folder once it has ended.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    const fs::path logFile = root() / "state" / "Corvane" / "corvane.log";
    struct stat logInfo {};
    ASSERT_EQ(::stat(logFile.c_str(), &logInfo), 0);
    // The log file's permission bits must be exactly 0600.
    EXPECT_EQ(logInfo.st_mode & 0777, 0600u);
    std::ifstream logStream(logFile);
    const std::string logText((std::istreambuf_iterator<char>(logStream)), std::istreambuf_iterator<char>());
    // In the file, the line carries an "app info: " prefix.
    EXPECT_NE(logText.find("app info: showing the main window for a second launch"), std::string::npos)
        << logText;
}

TEST_F(SecondLaunchTest, ALaunchThatCannotTakeTheLockOrFolderSaysSoAndStops) {
    // name labels failures, prepare builds the bad path, and message is text the stderr must
    // contain.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* message;
    };
    // Both cases run in turn in the same folders. The second case's remove_all clears what the
    // first one built.
    const Case cases[] = {
        {"the lock path is a folder",
         [&] {
             fs::create_directory(privateFolder());
             fs::permissions(privateFolder(), fs::perms::owner_all, fs::perm_options::replace);
             // A directory at the lock file's name leaves the lock impossible to take.
             fs::create_directory(privateFolder() / SingleInstanceLock::lockFileName);
         },
         "cannot take the instance lock"},
        {"the private folder is a link",
         [&] {
             fs::remove_all(privateFolder());
             fs::create_directory(root() / "planted");
             fs::create_directory_symlink(root() / "planted", privateFolder());
         },
         "no private folder"},
    };
    for (const Case& scenario : cases) {
        scenario.prepare();
        QProcess& copy = launch();
        ASSERT_TRUE(copy.waitForFinished(60000)) << scenario.name;
        // Each refused launch exits with code 1 and states the cause. It creates no data folder
        // and writes no lock file through the link.
        EXPECT_EQ(copy.exitCode(), 1) << scenario.name;
        EXPECT_TRUE(copy.readAllStandardError().contains(scenario.message)) << scenario.name;
        EXPECT_FALSE(fs::exists(root() / "data" / "Corvane")) << scenario.name;
        EXPECT_FALSE(fs::exists(root() / "planted" / SingleInstanceLock::lockFileName)) << scenario.name;
    }
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

/// The running application over a tmux that never answers.
class QuitTest : public SecondLaunchTest {
protected:
    /// A `tmux` that notes its process id in `runs()` and then never ends.
    QString hungTmux() {
        const fs::path bin = root() / "bin";
        fs::create_directories(bin);
        // The script appends its shell pid ($$) to runs() and then execs sleep. exec keeps the
        // pid, so the recorded pid is the process that hangs.
        std::ofstream(bin / "tmux") << "#!/bin/sh\necho $$ >> '" << runs().string() << "'\nexec sleep 600\n";
        fs::permissions(bin / "tmux", fs::perms::owner_all);
        return QString::fromStdString(bin.string());
    }

    fs::path runs() const { return root() / "tmux-runs"; }

    // Reads pids separated by whitespace. A missing file yields an empty list.
    std::vector<pid_t> tmuxRuns() const {
        std::ifstream file(runs());
        std::vector<pid_t> pids;
        for (pid_t pid = 0; file >> pid;)
            pids.push_back(pid);
        return pids;
    }
};

// SIGTERM while one call runs a tmux that hangs and four wait for the terminal behind it: the waiting
// calls are answered at once without running, the running tmux is stopped, the history keeps every
// call, and the application ends without waiting for any tmux deadline.
TEST_F(QuitTest, QuittingAnswersTheWaitingCallsStopsTheRunningTmuxAndKeepsTheHistory) {
    // History is kept on disk and not deleted on exit, so the records can be read after the
    // application ends.
    PrivacyRetentionSettings settings;
    settings.persistentHistoryEnabled = true;
    settings.deleteOnAppExit = false;
    PrivacySettingsStore(root() / "data" / "Corvane" / "settings.json", currentDate).save(settings);
    QProcess& application = launch(hungTmux());
    const fs::path controlSocket = privateFolder() / "control-v1.sock";
    for (int round = 0; round < 1200 && !fs::exists(controlSocket); ++round)
        application.waitForFinished(100);
    ASSERT_TRUE(fs::exists(controlSocket)) << application.readAllStandardError().toStdString();

    constexpr int callCount = 5;
    // Each thread fills only its own slot, because index is captured by value.
    std::optional<LocalControlResponse> answers[callCount];
    std::vector<std::thread> calls;
    // Each call sends createSession on its own thread. A thrown error is reported as a test
    // failure instead of escaping the thread.
    const auto call = [&](int index) {
        calls.emplace_back([&, index] {
            LocalControlRequest request;
            request.requestId = UUID::random();
            request.client =
                LocalClientInput{"quit test", std::nullopt, static_cast<std::int32_t>(::getpid())};
            request.operation = ToolName::createSession;
            try {
                answers[index] = LocalControlClient(controlSocket).send(request);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "call " << index << " was not answered: " << error.what();
            }
        });
    };
    // The first call goes alone. The test then waits up to 60 s for the fake tmux to record a pid,
    // so that call is inside tmux before the other four arrive.
    call(0);
    for (int round = 0; round < 600 && tmuxRuns().empty(); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(tmuxRuns().size(), 1u);
    for (int index = 1; index < callCount; ++index)
        call(index);
    // Time for the calls to reach the terminal's queue; far less than a tmux deadline.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // The signal goes straight to the application's pid.
    ASSERT_EQ(::kill(static_cast<pid_t>(application.processId()), SIGTERM), 0);
    ASSERT_TRUE(application.waitForFinished(60000));
    for (std::thread& thread : calls)
        thread.join();
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 0);

    int notRun = 0;
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->ok);
        ASSERT_TRUE(answer->error);
        // A retryable error marks a call that did not run.
        notRun += answer->error->retryable ? 1 : 0;
        if (answer->error->retryable) {
            // Answered with the cause: the application is quitting.
            EXPECT_EQ(answer->error->code, ErrorCode::bridgeUnavailable);
            EXPECT_EQ(answer->error->message, "Corvane is quitting, so the request did not run.");
        }
    }
    // Four of the five calls must be retryable.
    EXPECT_EQ(notRun, callCount - 1) << "only the running call may have made its window";
    EXPECT_EQ(tmuxRuns().size(), 1u) << "no waiting call ran tmux";
    // kill with signal 0 only checks that the pid exists. A nonzero result means the sleeping tmux
    // is gone.
    EXPECT_NE(::kill(tmuxRuns()[0], 0), 0) << "the hung tmux was stopped";

    std::ifstream logStream(root() / "state" / "Corvane" / "corvane.log");
    const std::string logText((std::istreambuf_iterator<char>(logStream)), std::istreambuf_iterator<char>());
    // The log must not mention a timed-out deadline, and it must name quitting as the cause.
    EXPECT_EQ(logText.find("did not end in time"), std::string::npos) << logText;
    EXPECT_NE(logText.find("the application is quitting"), std::string::npos) << logText;

    const std::vector<MCPRequestRecord> kept =
        HistoryStore(root() / "data" / "Corvane" / "history.json", currentDate).load();
    // All five calls are in the saved history, each with an error.
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(callCount));
    for (const MCPRequestRecord& record : kept)
        EXPECT_TRUE(record.error) << "each call is kept with its failure";
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

/// The running application over the real tmux, on a server of the test's own.
class CancelledCallTest : public SecondLaunchTest {
protected:
    // The base TearDown first stops the application. Then the tmux server under this test's own
    // TMUX_TMPDIR is killed, with its errors discarded.
    void TearDown() override {
        SecondLaunchTest::TearDown();
        // Only the server of this test's own TMUX_TMPDIR.
        const std::string stop = "TMUX_TMPDIR='" + (root() / "tmux").string() + "' '" + tmux_.string() +
                                 "' kill-server 2>/dev/null";
        EXPECT_GE(std::system(stop.c_str()), 0);
    }

    /// Puts first on PATH a `tmux` that notes each paste in `pastes()` and holds the first one for
    /// `held` seconds before the real tmux runs it.
    QString tmuxHoldingTheFirstPaste(int held) {
        const fs::path bin = root() / "bin";
        fs::create_directories(bin);
        const fs::path once = root() / "held-once";
        // For any arguments containing paste-buffer, the script appends a line to pastes(). On the
        // first such call only, while held-once is absent, it creates that marker and sleeps for
        // held seconds. Every call then execs the real tmux with the same arguments.
        std::ofstream(bin / "tmux") << "#!/bin/sh\ncase \"$*\" in *paste-buffer*)\n  echo paste >> '"
                                    << pastes().string() << "'\n  if [ ! -e '" << once.string()
                                    << "' ]; then touch '" << once.string() << "'; sleep " << held
                                    << "; fi;;\nesac\nexec '" << tmux_.string() << "' \"$@\"\n";
        fs::permissions(bin / "tmux", fs::perms::owner_all);
        return QString::fromStdString(bin.string());
    }

    fs::path pastes() const { return root() / "pastes"; }

    // One line per paste-buffer call, so the count is the number of pastes attempted.
    std::size_t pasteCount() const {
        std::ifstream file(pastes());
        std::size_t count = 0;
        for (std::string line; std::getline(file, line);)
            ++count;
        return count;
    }

    static LocalControlRequest request(ToolName tool, nlohmann::json arguments = nlohmann::json::object()) {
        LocalControlRequest request;
        request.requestId = UUID::random();
        request.client = LocalClientInput{"cancel test", std::nullopt, static_cast<std::int32_t>(::getpid())};
        request.operation = tool;
        request.arguments = std::move(arguments);
        return request;
    }

    // realTmux gives an empty path when no tmux is found, and the test then skips.
    const fs::path tmux_ = testing::realTmux();
};

// A command that waits for the terminal behind a hung paste, and whose relay then shuts its connection
// down (its client cancelled it), never runs: its record says it was cancelled, and it reaches no paste.
TEST_F(CancelledCallTest, ACommandWhoseRelayLeftWhileItWaitedNeverRuns) {
    if (tmux_.empty())
        GTEST_SKIP() << "no tmux on PATH";
    PrivacyRetentionSettings settings;
    settings.persistentHistoryEnabled = true;
    settings.deleteOnAppExit = false;
    PrivacySettingsStore(root() / "data" / "Corvane" / "settings.json", currentDate).save(settings);
    // The first paste is held for 3 s, long enough for the next command to queue behind it.
    QProcess& application = launch(tmuxHoldingTheFirstPaste(3));
    const fs::path controlSocket = privateFolder() / "control-v1.sock";
    for (int round = 0; round < 1200 && !fs::exists(controlSocket); ++round)
        application.waitForFinished(100);
    ASSERT_TRUE(fs::exists(controlSocket)) << application.readAllStandardError().toStdString();

    const LocalControlResponse created =
        LocalControlClient(controlSocket).send(request(ToolName::createSession));
    ASSERT_TRUE(created.ok) << created.jsonText();
    // The session id is read from data.session.sessionId in the create reply.
    const std::string sessionId =
        nlohmann::json::parse(created.jsonText()).at("data").at("session").at("sessionId").get<std::string>();
    const auto command = [&](const char* text) {
        return request(ToolName::sendCommand, {{"sessionId", sessionId}, {"command", text}});
    };

    std::optional<LocalControlResponse> hung;
    std::thread first([&] { hung = LocalControlClient(controlSocket).send(command("echo first")); });
    // Waits up to 6 s, in 10 ms steps, for the first paste to start.
    for (int round = 0; round < 600 && pasteCount() == 0; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(pasteCount(), 1u);
    const LocalControlRequest cancelled = command("echo cancelled");
    RequestCancellation cancellation;
    std::thread waiting([&] {
        // The relay's own client: cancelling shuts its connection down, as when an MCP client cancels.
        EXPECT_THROW(LocalControlClient(controlSocket).send(cancelled, &cancellation), std::exception);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // it waits behind the hung paste
    // Cancelling shuts down the waiting client's connection, so its send throws.
    cancellation.cancel();
    waiting.join();
    first.join();
    ASSERT_TRUE(hung && hung->ok);
    // A later command must still run, which shows the queue moved past the cancelled one.
    ASSERT_TRUE(LocalControlClient(controlSocket).send(command("echo last")).ok);

    ASSERT_EQ(::kill(static_cast<pid_t>(application.processId()), SIGTERM), 0);
    ASSERT_TRUE(application.waitForFinished(60000));
    // Only the first and last commands reach a paste, which makes 2.
    EXPECT_EQ(pasteCount(), 2u) << "only the first and the last command were pasted";
    bool found = false;
    for (const MCPRequestRecord& record :
         HistoryStore(root() / "data" / "Corvane" / "history.json", currentDate).load()) {
        if (record.requestId != cancelled.requestId)
            continue;
        found = true;
        // The cancelled call's record must not be delivered, and it must carry the cancellation
        // message.
        EXPECT_NE(record.status, RequestStatus::delivered);
        ASSERT_TRUE(record.error);
        EXPECT_EQ(record.error->message, "The request was cancelled before it ran.");
    }
    EXPECT_TRUE(found) << "the cancelled call is in the history";
}

} // namespace
} // namespace corvane
