/*
 * Exercises the temporary-file helpers: the name template with the name test that recognises files
 * made from it, the sweep that removes leftover files of one prefix from a folder, and
 * TemporaryFile, which writes beside a target and then either renames over it or is removed. Each
 * test works inside its own TemporaryFolder. Several tests compare the folder's full sorted
 * listing afterwards, so they prove that no temporary name is left beside the target.
 */
#include "platform/platform_error.hpp"
#include "platform/temporary_files.hpp"
#include "support/temporary_folder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The temporary ofstream is destroyed at the end of the statement, which closes the file before
// the caller goes on.
void writeFile(const fs::path& path, const std::string& text = "left behind") {
    std::ofstream(path) << text;
}

TEST(TemporaryFilesTest, TheNamesOfTheTemplateAreTheOnesTakenForTemporaryFiles) {
    TemporaryFolder folder;
    for (const std::string prefix : {".history.json.", ".corvane-capture-"}) {
        std::string name = temporaryFileTemplate(folder.path(), prefix);
        // mkstemp needs a template that ends in six X characters and replaces them in place, so
        // name then holds the path it actually created; this ties the template to the names
        // isTemporaryFileName accepts.
        const int descriptor = ::mkstemp(name.data());
        ASSERT_GE(descriptor, 0);
        ::close(descriptor);
        const std::string made = fs::path(name).filename().string();
        EXPECT_TRUE(isTemporaryFileName(made, prefix)) << made;
        // The sweep must count exactly the one file just made and remove it.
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
    // Read together, the cases give the accepted shape: a leading dot, the exact prefix, then
    // exactly six letters or digits of either case. A name that is shorter, longer, has other
    // characters, has another prefix or has no leading dot is kept.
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
    // The link points at an existing regular file, so only the type of the link itself, not of its
    // target, can keep it from being removed.
    writeFile(folder / "target");
    fs::create_symlink(folder / "target", folder / ".history.json.link12");

    // Two removals: only the two six-character alphanumeric names. The folder and the link with
    // matching names stay.
    EXPECT_EQ(removeTemporaryFiles(folder.path(), prefix), 2u);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(folder / ".history.json.dir123"));
    EXPECT_TRUE(fs::is_symlink(folder / ".history.json.link12"));
    EXPECT_TRUE(fs::exists(folder / "target"));
}

TEST(TemporaryFilesTest, AFolderThatIsNotThereHoldsNothingToRemove) {
    TemporaryFolder folder;
    // A missing folder and a path that names a file both give a count of zero rather than an
    // error, and the file is left in place.
    EXPECT_EQ(removeTemporaryFiles(folder / "missing", ".x."), 0u);
    writeFile(folder / "a-file");
    EXPECT_EQ(removeTemporaryFiles(folder / "a-file", ".x."), 0u);
    EXPECT_TRUE(fs::exists(folder / "a-file"));
}

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Sorted, so that comparisons do not depend on the order in which the directory lists its entries.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TemporaryFileTest, RenamedIntoPlaceItReplacesTheTargetWholeWithItsMode) {
    TemporaryFolder folder;
    writeFile(folder / "document", "the old one");
    {
        TemporaryFile file(folder / "document", ".document.");
        EXPECT_TRUE(isTemporaryFileName(file.path().filename().string(), ".document.")) << file.path();
        EXPECT_EQ(file.path().parent_path(), folder.path());
        // The empty middle piece must add nothing: "the " + "" + "new one" is 11 bytes, the size
        // checked below through the duplicate.
        const std::string_view pieces[] = {"the ", "", "new one"};
        file.write(pieces);
        file.setMode(0640);
        file.syncData();
        // Taken before the rename, so the test can show that the written file stays open and whole
        // afterwards: fstat on the duplicate still reports 11 bytes.
        const int kept = file.duplicateDescriptor();
        file.renameIntoPlace();
        struct stat info {};
        ASSERT_EQ(::fstat(kept, &info), 0) << "the duplicate stays open";
        EXPECT_EQ(info.st_size, 11);
        ::close(kept);
    }
    EXPECT_EQ(readFile(folder / "document"), "the new one");
    struct stat info {};
    ASSERT_EQ(::stat((folder / "document").c_str(), &info), 0);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits, so the mode set before the rename is compared on its own.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"document"});
}

TEST(TemporaryFileTest, WhatIsNotRenamedIntoPlaceGoesAndTheTargetStays) {
    TemporaryFolder folder;
    writeFile(folder / "document", "the old one");
    {
        // Destroyed without renameIntoPlace, so its temporary file must disappear and the old
        // document must keep its text.
        TemporaryFile file(folder / "document", ".document.");
        const std::string_view pieces[] = {"half"};
        file.write(pieces);
    }
    // A rename that fails: the target's place is taken by a folder that is not empty.
    fs::create_directories(folder / "taken" / "inside");
    {
        // Renaming a non-directory over a non-empty directory fails in the system, so
        // renameIntoPlace throws; destroying file afterwards must still remove its temporary.
        TemporaryFile file(folder / "taken", ".taken.");
        EXPECT_THROW(file.renameIntoPlace(), PlatformError);
    }
    EXPECT_EQ(readFile(folder / "document"), "the old one");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"document", "taken"}));
}

TEST(TemporaryFileTest, AFolderThatCannotHoldItFailsWithTheSystemError) {
    TemporaryFolder folder;
    try {
        // The constructor is expected to throw because the parent folder does not exist;
        // ADD_FAILURE records a failure only if it returns.
        TemporaryFile file(folder / "missing" / "document", ".document.");
        ADD_FAILURE() << "made " << file.path();
    } catch (const PlatformError& error) {
        // The error carries the errno in code, and its message names the folder that could not
        // hold the file.
        EXPECT_EQ(error.code, ENOENT);
        EXPECT_NE(std::string(error.what()).find((folder / "missing").string()), std::string::npos)
            << error.what();
    }
}

} // namespace
} // namespace corvane
