#include "shell/single_instance_lock.hpp"

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Outcome = SingleInstanceLock::Outcome;

class SingleInstanceLockTest : public ::testing::Test {
protected:
    fs::path lockFile() const { return fs::path(folder.path().toStdString()) / "app.corvane.Corvane.lock"; }

    QTemporaryDir folder;
};

TEST_F(SingleInstanceLockTest, OneHolderAtATime) {
    auto [first, held] = SingleInstanceLock::acquire(lockFile());
    ASSERT_EQ(first, Outcome::acquired);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ((fs::status(lockFile()).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);

    auto [second, refused] = SingleInstanceLock::acquire(lockFile());
    EXPECT_EQ(second, Outcome::heldByAnotherCopy);
    EXPECT_FALSE(refused.has_value());

    // Moving the lock keeps it held; dropping it frees it.
    SingleInstanceLock moved = std::move(*held);
    held.reset();
    EXPECT_EQ(SingleInstanceLock::acquire(lockFile()).first, Outcome::heldByAnotherCopy);
    { [[maybe_unused]] SingleInstanceLock gone = std::move(moved); }
    EXPECT_EQ(SingleInstanceLock::acquire(lockFile()).first, Outcome::acquired);
}

TEST_F(SingleInstanceLockTest, ALinkOrAFolderAtThePathIsNotUsed) {
    fs::create_symlink(fs::path(folder.path().toStdString()) / "elsewhere", lockFile());
    EXPECT_EQ(SingleInstanceLock::acquire(lockFile()).first, Outcome::unavailable);
    EXPECT_FALSE(fs::exists(fs::path(folder.path().toStdString()) / "elsewhere"));
    fs::remove(lockFile());
    fs::create_directory(lockFile());
    EXPECT_EQ(SingleInstanceLock::acquire(lockFile()).first, Outcome::unavailable);
}

TEST_F(SingleInstanceLockTest, TheLockFileLivesInThePerUserRuntimeFolder) {
    const Environment environment = {{"XDG_RUNTIME_DIR", folder.path().toStdString()}};
    EXPECT_EQ(SingleInstanceLock::defaultLockFile(environment), lockFile());
}

/// The real program, started while this test holds the lock as a running copy would.
TEST_F(SingleInstanceLockTest, ASecondCopyLeavesAtOnceWithoutTouchingTheSocket) {
    for (const char* name : {"run", "data", "config", "tmp", "tmux"}) {
        fs::create_directory(fs::path(folder.path().toStdString()) / name);
    }
    const fs::path runtime = fs::path(folder.path().toStdString()) / "run";
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    auto [outcome, held] = SingleInstanceLock::acquire(runtime / "app.corvane.Corvane.lock");
    ASSERT_EQ(outcome, Outcome::acquired);
    // Stands for the running copy's socket.
    const fs::path socketFolder = runtime / "app.corvane.Corvane";
    fs::create_directory(socketFolder);
    const fs::path socket = socketFolder / "control-v1.sock";
    { std::ofstream(socket) << ""; }
    struct stat before {};
    ASSERT_EQ(::stat(socket.c_str(), &before), 0);

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [variable, name] : {std::pair{"XDG_RUNTIME_DIR", "run"},
                                         {"XDG_DATA_HOME", "data"},
                                         {"XDG_CONFIG_HOME", "config"},
                                         {"TMPDIR", "tmp"},
                                         {"TMUX_TMPDIR", "tmux"}}) {
        environment.insert(QString::fromLatin1(variable), folder.filePath(QString::fromLatin1(name)));
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(CORVANE_APP_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(120000)) << "the second copy kept running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    struct stat after {};
    ASSERT_EQ(::stat(socket.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(fs::is_regular_file(socket));
    EXPECT_FALSE(fs::exists(fs::path(folder.path().toStdString()) / "data" / "Corvane"));
}

} // namespace
} // namespace corvane
