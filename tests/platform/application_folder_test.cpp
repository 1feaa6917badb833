/*
 * Checks how a program's path maps to the application folder three levels above it, and how
 * helper, resource and main program paths are derived back from that folder, including on the
 * running executable itself.
 */
#include "platform/application_folder.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ApplicationFolderTest, ProgramsAndResourcesLieInsideTheFolderAroundAProgram) {
    const std::filesystem::path folder =
        applicationFolderAround("/home/me/build/Corvane.app/Contents/MacOS/Corvane");
    // Both the main program under Contents/MacOS and a helper under Contents/Helpers sit three
    // levels below the folder, so both resolve to the same place.
    EXPECT_EQ(folder, "/home/me/build/Corvane.app");
    EXPECT_EQ(applicationFolderAround("/home/me/build/Corvane.app/Contents/Helpers/corvane-relay"), folder);
    EXPECT_EQ(helperProgramPath(folder, "corvane-relay"),
              "/home/me/build/Corvane.app/Contents/Helpers/corvane-relay");
    EXPECT_EQ(resourcesFolder(folder), "/home/me/build/Corvane.app/Contents/Resources");
    EXPECT_EQ(applicationProgramPath(folder), "/home/me/build/Corvane.app/Contents/MacOS/Corvane");
}

TEST(ApplicationFolderTest, TheFolderAroundAProgramIsThreeLevelsUpItsResolvedPath) {
    // The path is normalized before climbing: "./" drops out and "Helpers/../Helpers" collapses,
    // leaving Contents/Helpers/corvane-relay, whose third parent is the .app folder.
    EXPECT_EQ(applicationFolderAround("/opt/x/Corvane.app/Contents/./Helpers/../Helpers/corvane-relay"),
              "/opt/x/Corvane.app");
    // No check for a bundle is made: bin, then local, then usr gives "/usr" for a program
    // installed outside any application folder.
    EXPECT_EQ(applicationFolderAround("/usr/local/bin/corvane-relay"), "/usr");
}

TEST(ApplicationFolderTest, TheRunningFolderIsTheOneAroundThisProgramsRealPath) {
    // /proc/self/exe is the Linux link to the running executable, so this test only runs where
    // that link exists.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    // Three parent_path calls on the link target reproduce the same three-level climb that
    // runningApplicationFolder must perform.
    EXPECT_EQ(runningApplicationFolder(), program.parent_path().parent_path().parent_path());
}

} // namespace
} // namespace corvane
