/*
 * Tests launch-at-login support. AutostartEntry works out where the autostart desktop entry goes
 * from an environment map. It writes and removes that entry and judges whether it would start an
 * existing program. LaunchAtLoginController wraps an entry with an enabled flag and an optional
 * error message, and GeneralSettingsView shows these through a checkbox and a label. Each test
 * gets a fresh TemporaryFolder holding a private config home and a small executable script, so the
 * entries written here land under that folder. State is checked both through the controller and by
 * reading the file back, and one test forks a child so folder permissions still apply when the
 * suite runs as root.
 */
#include "platform/platform_error.hpp"
#include "qt_support/qt_test_support.hpp"
#include "qt_support/shown_widgets.hpp"
#include "settings/autostart_entry.hpp"
#include "settings/general_settings_view.hpp"
#include "settings/launch_at_login_controller.hpp"
#include "support/failure_of.hpp"
#include "support/temporary_folder.hpp"

#include <QCheckBox>
#include <QLabel>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {

using testing::namedChild;

namespace {

/// The controls under test, found by their object names.
QCheckBox* launchAtLogin(const QWidget& parent) {
    return namedChild<QCheckBox>(parent, QStringLiteral("launchAtLogin"));
}

QLabel* loginError(const QWidget& parent) {
    return namedChild<QLabel>(parent, QStringLiteral("loginError"));
}

namespace fs = std::filesystem;

// Missing parent folders are made first, so a path several levels deep can be written in one call;
// the stream is a temporary, so the file is flushed and closed before the function returns.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Reads the whole file through stream iterators; a file that cannot be opened yields an empty
// string because the stream reads nothing.
std::string readText(const fs::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

/// A private XDG_CONFIG_HOME and a program the entry can start.
class LaunchAtLoginTest : public ::testing::Test {
protected:
    // Sets up the Qt application the views need, then writes a shell script under bin/ with owner
    // read, write and execute bits; this is the program a good entry points at.
    void SetUp() override {
        testing::testApplication();
        program = folder / "bin" / "Corvane";
        writeText(program, "#!/bin/sh\n");
        fs::permissions(program, fs::perms::owner_all);
    }

    // The entry path comes from defaultPath with only XDG_CONFIG_HOME set to the private config
    // folder, so the file lands at entryPath(); the program argument lets a test point the Exec
    // line anywhere.
    AutostartEntry entry(const fs::path& program) const {
        return AutostartEntry(AutostartEntry::defaultPath({{"XDG_CONFIG_HOME", configHome.string()}}),
                              program);
    }
    AutostartEntry entry() const { return entry(program); }
    // Spelled out apart from defaultPath, so the tests check the computed location instead of
    // reusing it.
    fs::path entryPath() const { return configHome / "autostart" / "app.corvane.Corvane.desktop"; }

    // Declared before configHome because members initialise in declaration order and configHome is
    // built from folder.
    TemporaryFolder folder;
    fs::path configHome = folder / "config";
    fs::path program;
};

// An absolute XDG_CONFIG_HOME wins; an empty or relative value, or none at all, falls back to
// HOME/.config.
TEST_F(LaunchAtLoginTest, TheEntryLivesInTheUsersAutostartFolder) {
    EXPECT_EQ(AutostartEntry::defaultPath({{"XDG_CONFIG_HOME", "/x/config"}, {"HOME", "/home/u"}}),
              fs::path("/x/config/autostart/app.corvane.Corvane.desktop"));
    for (const char* unusable : {"", "relative/config"}) {
        EXPECT_EQ(AutostartEntry::defaultPath({{"XDG_CONFIG_HOME", unusable}, {"HOME", "/home/u"}}),
                  fs::path("/home/u/.config/autostart/app.corvane.Corvane.desktop"))
            << unusable;
    }
    EXPECT_EQ(AutostartEntry::defaultPath({{"HOME", "/home/u"}}),
              fs::path("/home/u/.config/autostart/app.corvane.Corvane.desktop"));
}

TEST_F(LaunchAtLoginTest, RegisterWritesAReadableEntryAndUnregisterRemovesIt) {
    // A fresh controller starts off and without a message because no entry file exists yet.
    LaunchAtLoginController login(entry());
    EXPECT_FALSE(login.enabled());
    EXPECT_FALSE(login.errorMessage());

    login.setEnabled(true);
    EXPECT_TRUE(login.enabled());
    EXPECT_FALSE(login.errorMessage());
    // The entry must be a regular file with mode 0644; masking with 07777 also keeps the setuid,
    // setgid and sticky bits, so any of those would fail the check.
    struct stat info {};
    ASSERT_EQ(::stat(entryPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    const std::string text = readText(entryPath());
    // rfind at position 0 checks that the text starts with the group header; the other lookups
    // include the surrounding newlines so they match whole lines, and the Exec value must be the
    // program path in double quotes.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=\"" + program.string() + "\"\n"), std::string::npos) << text;
    // Exactly one item may remain in the autostart folder after registering.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(entryPath().parent_path())) {
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";

    // A controller made later reads the state afresh.
    EXPECT_TRUE(LaunchAtLoginController(entry()).enabled());

    // Disabling deletes the file.
    login.setEnabled(false);
    EXPECT_FALSE(login.enabled());
    EXPECT_FALSE(fs::exists(entryPath()));
    // Repeating the disable with no file present must not set an error.
    login.setEnabled(false);
    EXPECT_FALSE(login.errorMessage()) << "removing an absent entry succeeds";
}

TEST_F(LaunchAtLoginTest, AWrittenEntryThatCannotStartItsProgramLeavesTheToggleOffWithoutAMessage) {
    // The Exec line names a program that does not exist: the file is still written, but enabled()
    // reads false, and no error is set because the write itself succeeded.
    LaunchAtLoginController login(entry(folder / "missing" / "Corvane"));
    login.setEnabled(true);
    EXPECT_TRUE(fs::exists(entryPath()));
    EXPECT_FALSE(login.enabled());
    EXPECT_FALSE(login.errorMessage());
}

TEST_F(LaunchAtLoginTest, OnlyAnEntryThatWouldStartAnExistingProgramCountsAsEnabled) {
    // Each case writes a hand-made entry, and both AutostartEntry::isEnabled and a new controller
    // must agree with the expected flag. Together the cases require the following. The Exec line
    // may be quoted, or unquoted with arguments, and a bare command is resolved on PATH.
    // Hidden=true or X-GNOME-Autostart-enabled=false turns the entry off. Keys count only inside
    // the [Desktop Entry] group. An unclosed quote fails, and the named file must be executable.
    const std::string head = "[Desktop Entry]\nType=Application\nName=Corvane\n";
    const std::string exec = "Exec=\"" + program.string() + "\"\n";
    struct Case {
        const char* name;
        std::string text;
        bool enabled;
    };
    const Case cases[] = {
        {"plain", head + exec, true},
        {"unquoted with arguments", head + "Exec=" + program.string() + " --hidden %u\n", true},
        {"hidden", head + exec + "Hidden=true\n", false},
        {"hidden false", head + exec + "Hidden=false\n", true},
        {"disabled for GNOME", head + exec + "X-GNOME-Autostart-enabled=false\n", false},
        {"missing program", head + "Exec=\"" + (folder / "gone").string() + "\"\n", false},
        {"program on PATH", head + "Exec=sh -c true\n", true},
        {"no Exec", head, false},
        {"not a desktop entry", "[Other Group]\n" + exec, false},
        {"keys of another group", head + "[Desktop Action quit]\n" + exec, false},
        {"unclosed quotation", head + "Exec=\"" + program.string() + "\n", false},
        {"not executable", head + "Exec=\"" + entryPath().string() + "\"\n", false},
    };
    for (const Case& c : cases) {
        writeText(entryPath(), c.text);
        EXPECT_EQ(entry().isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(LaunchAtLoginController(entry()).enabled(), c.enabled) << c.name;
    }
    // Last, a folder stands where the entry file belongs, which must read as disabled.
    fs::remove(entryPath());
    fs::create_directories(entryPath());
    EXPECT_FALSE(entry().isEnabled()) << "a folder in the entry's place";
}

TEST_F(LaunchAtLoginTest, ProgramPathsSurviveTheExecLineQuoting) {
    // Each folder name holds a character that Exec quoting or desktop-entry string escaping has to
    // treat specially; the script is made executable so the entry can count as enabled.
    for (const char* name : {"with space", "quote\"d", "dollar$HOME", "back\\slash", "100%", "tick`s"}) {
        const fs::path odd = folder / name / "Corvane";
        writeText(odd, "#!/bin/sh\n");
        fs::permissions(odd, fs::perms::owner_all);
        AutostartEntry written = entry(odd);
        written.registerEntry();
        EXPECT_TRUE(written.isEnabled()) << name << "\n" << readText(entryPath());
        const std::string text = readText(entryPath());
        // Takes the raw value after the key up to the end of its line; adding 5 skips "Exec=".
        const std::size_t start = text.find("Exec=") + 5;
        const std::string exec = text.substr(start, text.find('\n', start) - start);
        // The line's own string escapes undone, then the Exec quoting.
        std::string unescaped;
        // Only a doubled backslash collapses to one here, leaving the Exec quoting for
        // execProgram, which must then give back the original path.
        for (std::size_t index = 0; index < exec.size(); ++index) {
            if (exec[index] == '\\' && index + 1 < exec.size() && exec[index + 1] == '\\') {
                ++index;
            }
            unescaped += exec[index];
        }
        EXPECT_EQ(execProgram(unescaped), odd.string()) << name;
    }
    // The failure takes the one form of a failed system call.
    const PlatformError refused = testing::failureOf([] { quotedExecArgument("line\nbreak"); });
    EXPECT_EQ(refused.domain, platform_error_domains::posix);
    EXPECT_EQ(refused.code, EINVAL);
}

TEST_F(LaunchAtLoginTest, AFailedChangeShowsTheMessageAndKeepsTheStateUntilASuccess) {
    // The entry's place is a folder: neither writing nor removing can succeed.
    fs::create_directories(entryPath());
    LaunchAtLoginController login(entry());
    GeneralSettingsView page(login, nullptr);
    // Enabling fails because a folder occupies the path, so the checkbox returns to off and the
    // label shows the fixed failure text.
    launchAtLogin(page)->click();
    EXPECT_FALSE(login.enabled());
    EXPECT_FALSE(launchAtLogin(page)->isChecked()) << "the toggle shows the unchanged state";
    ASSERT_TRUE(login.errorMessage());
    EXPECT_EQ(*login.errorMessage(),
              QStringLiteral("Login item could not be changed. Review Login Items in System Settings."));
    EXPECT_EQ(loginError(page)->text(), *login.errorMessage());
    EXPECT_FALSE(loginError(page)->isHidden());

    // With the folder gone, the next click succeeds, which also clears the message and hides the
    // label.
    fs::remove(entryPath());
    launchAtLogin(page)->click();
    EXPECT_TRUE(launchAtLogin(page)->isChecked());
    EXPECT_FALSE(login.errorMessage());
    EXPECT_TRUE(loginError(page)->isHidden());

    // Turning off fails while something that cannot be removed is in the entry's place.
    fs::remove(entryPath());
    // A folder with content is put in place; removing it as a file fails, so disabling sets an
    // error while the controller and checkbox stay on.
    fs::create_directories(entryPath() / "inside");
    launchAtLogin(page)->click();
    EXPECT_TRUE(login.errorMessage());
    EXPECT_TRUE(login.enabled());
    EXPECT_TRUE(launchAtLogin(page)->isChecked());
}

TEST_F(LaunchAtLoginTest, AFolderThatCannotBeMadeFails) {
    // XDG_CONFIG_HOME names a file: the autostart folder cannot be made.
    writeText(configHome, "not a folder");
    // The autostart folder cannot be made beneath a regular file, so enabling sets an error and
    // stays off.
    LaunchAtLoginController blocked(entry());
    blocked.setEnabled(true);
    EXPECT_TRUE(blocked.errorMessage());
    EXPECT_FALSE(blocked.enabled());
}

TEST_F(LaunchAtLoginTest, AReadOnlyFolderFailsAndTheToggleKeepsItsState) {
    // The autostart folder becomes read-only, while the folders above it and the program are
    // opened for others to read and enter, so a child running as another user can still reach the
    // program.
    const fs::path autostart = entryPath().parent_path();
    fs::create_directories(autostart);
    fs::permissions(autostart, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(configHome, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(program.parent_path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(program, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

    // The superuser writes into read-only folders: the check runs in a child under an ordinary user.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only a root process switches to uid and gid 65534, group first, because after setuid it
        // could no longer change its group; a non-root run keeps its own user, which the read-only
        // folder already blocks.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        // The child builds its own controller and view and packs every check into its exit status,
        // because gtest expectations failed in the child would not reach the parent's results;
        // _exit skips the copied atexit handlers and static destructors.
        LaunchAtLoginController login(entry());
        GeneralSettingsView page(login, nullptr);
        launchAtLogin(page)->click();
        const bool failedAsShown = login.errorMessage() == LaunchAtLoginController::failureMessage() &&
                                   !login.enabled() && !launchAtLogin(page)->isChecked() &&
                                   loginError(page)->text() == LaunchAtLoginController::failureMessage();
        ::_exit(failedAsShown ? 0 : 1);
    }
    // The parent waits for the child and requires a normal exit; it then confirms no entry was
    // written and restores write permission so the temporary folder can be removed.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the change did not fail as shown; 2: could not drop privileges";
    EXPECT_FALSE(fs::exists(entryPath()));
    fs::permissions(autostart, fs::perms::owner_all);
}

} // namespace
} // namespace corvane
