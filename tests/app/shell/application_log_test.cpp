/*
 * Checks where startApplicationLog puts the log, chosen from the given environment, and that the
 * file gets owner-only permissions and collects both Qt's messages and the application's logger.
 * Each case makes one message of each kind, then resets the logging destination and Qt's message
 * handler before checking the file. With no state folder in the environment, no file path is
 * returned.
 */
#include "platform/log.hpp"
#include "shell/application_log.hpp"

#include <QTemporaryDir>
#include <QtGlobal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& file) {
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Masking with 0777 keeps only the permission bits, so a file's 0600 compares directly.
    return info.st_mode & 0777;
}

TEST(ApplicationLogTest, APrivateFileInTheStateFolderReceivesTheApplicationsAndQtsMessages) {
    QTemporaryDir root;
    const fs::path base(root.path().toStdString());
    struct Case {
        const char* name;
        Environment environment;
        fs::path expected;
    };
    // With both variables set, XDG_STATE_HOME wins; with HOME alone, the path falls back to
    // HOME/.local/state.
    const Case cases[] = {
        {"XDG_STATE_HOME set",
         {{"XDG_STATE_HOME", (base / "state").string()}, {"HOME", (base / "home").string()}},
         base / "state" / "Corvane" / "corvane.log"},
        {"only HOME set",
         {{"HOME", (base / "home").string()}},
         base / "home" / ".local" / "state" / "Corvane" / "corvane.log"},
    };
    for (const Case& scenario : cases) {
        const std::optional<fs::path> file = startApplicationLog(scenario.environment);
        qWarning("a warning from Qt in the case %s", scenario.name);
        logging::logger("app").error("an error of the application in the case {}", scenario.name);
        // Reset before any ASSERT can return early, so later cases never write into this case's
        // file.
        logging::configure(logging::Destination{});
        qInstallMessageHandler(nullptr);

        ASSERT_EQ(file, scenario.expected) << scenario.name;
        EXPECT_EQ(modeOf(*file), 0600u) << scenario.name;
        EXPECT_EQ(modeOf(file->parent_path()), 0700u) << scenario.name;
        const std::string text = contentsOf(*file);
        // Qt's warning is expected under the "app" name too.
        EXPECT_NE(text.find(std::string(" app warning: a warning from Qt in the case ") + scenario.name),
                  std::string::npos)
            << text;
        EXPECT_NE(
            text.find(std::string(" app error: an error of the application in the case ") + scenario.name),
            std::string::npos)
            << text;
    }
}

TEST(ApplicationLogTest, WithoutAStateFolderTheLogGoesToStandardErrorAlone) {
    // An empty environment has neither variable, so no path comes back.
    EXPECT_EQ(startApplicationLog(Environment{}), std::nullopt);
    logging::configure(logging::Destination{});
    qInstallMessageHandler(nullptr);
}

} // namespace
} // namespace corvane
