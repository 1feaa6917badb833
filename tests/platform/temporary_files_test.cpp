#include "platform/temporary_files.hpp"
#include "support/temporary_folder.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text = "left behind") {
    std::ofstream(path) << text;
}

TEST(TemporaryFilesTest, TheNamesOfTheTemplateAreTheOnesTakenForTemporaryFiles) {
    TemporaryFolder folder;
    for (const std::string prefix : {".history.json.", ".corvane-capture-"}) {
        std::string name = temporaryFileTemplate(folder.path(), prefix);
        const int descriptor = ::mkstemp(name.data());
        ASSERT_GE(descriptor, 0);
        ::close(descriptor);
        const std::string made = fs::path(name).filename().string();
        EXPECT_TRUE(isTemporaryFileName(made, prefix)) << made;
        EXPECT_EQ(removeTemporaryFiles(folder.path(), prefix), 1u) << made;
        EXPECT_FALSE(fs::exists(name));
    }
}

TEST(TemporaryFilesTest, OnlyRegularFilesOfTheExactPatternAreRemoved) {
    TemporaryFolder folder;
    const std::string prefix = ".history.json.";
    struct Case {
        std::string name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {".history.json.a1B2c3", true},
        {".history.json.ZZZZZZ", true},
        {".history.json.00000", false},   // five random characters
        {".history.json.0000000", false}, // seven
        {".history.json.ab-d_f", false},  // not letters and digits
        {".history.json.ab.def", false},
        {"history.json.abcdef", false},   // no leading dot
        {".settings.json.abcdef", false}, // another writer's
        {"history.json", false},
        {"history.json.unreadable-20261212T201500Z", false},
        {"terminal-3F2504E0-4F89-11D3-9A0C-0305E82C3301.png", false},
    };
    for (const Case& c : cases)
        writeFile(folder / c.name);
    // A folder and a link with a temporary file's name are not what the writer makes.
    fs::create_directory(folder / ".history.json.dir123");
    writeFile(folder / "target");
    fs::create_symlink(folder / "target", folder / ".history.json.link12");

    EXPECT_EQ(removeTemporaryFiles(folder.path(), prefix), 2u);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(folder / ".history.json.dir123"));
    EXPECT_TRUE(fs::is_symlink(folder / ".history.json.link12"));
    EXPECT_TRUE(fs::exists(folder / "target"));
}

TEST(TemporaryFilesTest, AFolderThatIsNotThereHoldsNothingToRemove) {
    TemporaryFolder folder;
    EXPECT_EQ(removeTemporaryFiles(folder / "missing", ".x."), 0u);
    writeFile(folder / "a-file");
    EXPECT_EQ(removeTemporaryFiles(folder / "a-file", ".x."), 0u);
    EXPECT_TRUE(fs::exists(folder / "a-file"));
}

} // namespace
} // namespace corvane
