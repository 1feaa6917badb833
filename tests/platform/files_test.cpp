/*
 * Exercises the file helpers that query, read, write, replace, remove, rename, list and lock
 * paths. It covers the differences between following a link and looking at the link itself.
 * Failures arrive as PlatformError in the posix domain with errno as the code, which errorOf turns
 * into one number per case, 0 meaning no throw. Atomic writes go through a temporary file in the
 * same folder that is renamed over the target, and removeInterruptedWrites clears such files left
 * behind. FileKindsTest gives each of its tests a fresh folder with a file, a nested folder, a
 * link, a dangling link and a FIFO.
 */
#include "platform/files.hpp"
#include "platform/platform_error.hpp"
#include "support/bytes_read.hpp"
#include "support/temporary_folder.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before anything reads it.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

/// The errno value of the failed call's error that `call` throws; 0 when it throws none.
int errorOf(const std::function<void()>& call) {
    // Only PlatformError is caught, so any other exception escapes and fails the test. An error
    // from another domain is flagged but still yields its code.
    try {
        call();
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain, platform_error_domains::posix);
        return static_cast<int>(error.code);
    }
    return 0;
}

TEST(FilesTest, SomethingExistsAtAnythingButNothing) {
    TemporaryFolder folder;
    writeText(folder / "file", "x");
    fs::create_symlink(folder / "gone", folder / "dangling");
    EXPECT_TRUE(somethingExistsAt(folder / "file"));
    EXPECT_TRUE(somethingExistsAt(folder.path()));
    // A dangling link counts as something, so existence is judged on the link itself, not its
    // target.
    EXPECT_TRUE(somethingExistsAt(folder / "dangling"));
    EXPECT_FALSE(somethingExistsAt(folder / "missing"));
    // A path through a regular file fails with ENOTDIR at the system level, yet this reports false
    // instead of throwing.
    EXPECT_FALSE(somethingExistsAt(folder / "file" / "inside")) << "a path through a file holds nothing";
}

TEST(FilesTest, ReadWholeFileReadsARegularFileUpToItsMaximumSize) {
    TemporaryFolder folder;
    const std::string text(200000, 'a');
    writeText(folder / "file", text);
    EXPECT_EQ(readWholeFile(folder / "file"), text);
    // A maximum equal to the size succeeds, so the bound is inclusive; an empty file fits a
    // maximum of 0.
    EXPECT_EQ(readWholeFile(folder / "file", text.size()), text);
    writeText(folder / "empty", "");
    EXPECT_EQ(readWholeFile(folder / "empty", 0), "");
}

// Neither a FIFO without a writer nor a file of any size holds the reader: both are refused before a byte
// is read.
TEST(FilesTest, ReadWholeFileRefusesWhatItMustNotReadWithoutWaitingOrReading) {
    TemporaryFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    writeText(folder / "large", "{}");
    // resize_file makes a sparse file of 2^32 bytes without writing them. The maximum 2^32 - 1 is
    // one byte short, which gives EFBIG.
    fs::resize_file(folder / "large", std::uint64_t(1) << 32);
    struct Case {
        const char* name;
        fs::path path;
        std::uint64_t maximumSize;
        int error;
    };
    const Case cases[] = {
        {"missing", folder / "missing", 100, ENOENT},
        {"a folder", folder.path(), 100, EINVAL},
        {"a FIFO nobody writes to", folder / "fifo", 100, EINVAL},
        {"one byte larger than the maximum", folder / "large", (std::uint64_t(1) << 32) - 1, EFBIG},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Opening a FIFO for reading with no writer normally blocks. Since each case must end with
        // a growth in bytesReadSoFar below 65536, every refusal must come before reading.
        const std::uint64_t readBefore = testing::bytesReadSoFar();
        EXPECT_EQ(errorOf([&] { readWholeFile(testCase.path, testCase.maximumSize); }), testCase.error);
        EXPECT_LT(testing::bytesReadSoFar() - readBefore, 65536u);
    }
}

TEST(FilesTest, ReadFileStartGivesAtMostTheBytesAskedForAndNothingForWhatCannotBeOpened) {
    TemporaryFolder folder;
    writeText(folder / "file", "0123456789");
    EXPECT_EQ(readFileStart(folder / "file", 4), "0123");
    EXPECT_EQ(readFileStart(folder / "file", 100), "0123456789");
    EXPECT_EQ(readFileStart(folder / "file", 0), "");
    char buffer[6];
    // The span overload fills at most the buffer and returns the count, here 6 of the file's 10
    // bytes. Both overloads give nullopt when the file cannot be opened.
    EXPECT_EQ(readFileStart(folder / "file", std::span<char>(buffer)), 6u);
    EXPECT_EQ(std::string(buffer, 6), "012345");
    EXPECT_EQ(readFileStart(folder / "missing", 4), std::nullopt);
    EXPECT_EQ(readFileStart(folder / "missing", std::span<char>(buffer)), std::nullopt);
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // The FIFO yields an empty string at once, not nullopt and not a wait for a writer.
    EXPECT_EQ(readFileStart(folder / "fifo", 4), "") << "a FIFO without a writer holds nothing to wait for";
}

TEST(FilesTest, WriteFileAtomicallyReplacesTheFileWholeWithItsModeAndLeavesNothingElse) {
    TemporaryFolder folder;
    const fs::path file = folder / "document.json";
    writeText(file, "the old document, longer than the new one");
    const std::vector<std::string_view> pieces = {"{", "\"a\": 1", "}"};
    // The pieces are joined in order, and the longer old text leaves no tail, so the file is
    // replaced rather than overwritten. Without a mode argument the result is 0600.
    writeFileAtomically(file, pieces);
    EXPECT_EQ(readText(file), "{\"a\": 1}");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    writeFileAtomically(file, "shared", 0644);
    EXPECT_EQ(readText(file), "shared");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, static_cast<fs::perms>(0644));
    // The folder holds exactly one entry, so no temporary file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(FilesTest, AFailedWriteThrowsAndLeavesTheOldFileAndNoTemporaryFile) {
    TemporaryFolder folder;
    // A missing parent gives ENOENT. A folder where the file should go fails with some nonzero
    // errno, leaves the folder's contents in place, and leaves no temporary beside it.
    EXPECT_EQ(errorOf([&] { writeFileAtomically(folder / "missing" / "document.json", "x"); }), ENOENT);
    // A folder standing where the file goes cannot be replaced by the rename.
    fs::create_directories(folder / "occupied" / "inside");
    EXPECT_NE(errorOf([&] { writeFileAtomically(folder / "occupied", "x"); }), 0);
    EXPECT_TRUE(fs::is_directory(folder / "occupied" / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(FilesTest, AFileWrittenAndKeptOpenStaysReadableThroughItsDescriptorAfterItIsReplaced) {
    TemporaryFolder folder;
    const fs::path file = folder / "document.json";
    const std::vector<std::string_view> pieces = {"first"};
    // The kept descriptor is close-on-exec and still refers to the first file after the path is
    // replaced. Reading through it gives "first", while the path now gives "second".
    const OpenFile kept = writeFileAtomicallyKeepingOpen(file, pieces);
    ASSERT_TRUE(kept.isOpen());
    EXPECT_NE(::fcntl(kept.descriptor(), F_GETFD) & FD_CLOEXEC, 0);
    writeFileAtomically(file, "second");
    char bytes[5];
    EXPECT_EQ(::pread(kept.descriptor(), bytes, sizeof bytes, 0), 5);
    EXPECT_EQ(std::string(bytes, 5), "first");
    EXPECT_EQ(readText(file), "second");
}

TEST(FilesTest, RemovingInterruptedWritesRemovesTheirTemporaryFilesAndNothingElse) {
    TemporaryFolder folder;
    const fs::path file = folder / "history.json";
    // Leftovers are named a dot, the file name, a dot and a six-character suffix. The kept names
    // differ by a five-character suffix, another file's name, or a missing leading dot.
    for (const char* name : {".history.json.Ab12Cd", ".history.json.x9Y8z7"}) {
        writeText(folder / name, "records");
    }
    const std::vector<std::string> others = {"history.json", ".history.json.short", ".settings.json.Ab12Cd",
                                             "history.json.unreadable-20261212T201500Z"};
    for (const std::string& name : others) {
        writeText(folder / name, "kept");
    }
    EXPECT_EQ(removeInterruptedWrites(file), 2u);
    // A second pass finds nothing and returns 0.
    EXPECT_EQ(removeInterruptedWrites(file), 0u);
    for (const std::string& name : others) {
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(others.size()));
}

TEST(FilesTest, OpenFileOpensCloseOnExecAndTellsWhyItCouldNot) {
    TemporaryFolder folder;
    const OpenFile made = OpenFile::open(folder / "made", O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(made.isOpen());
    EXPECT_NE(::fcntl(made.descriptor(), F_GETFD) & FD_CLOEXEC, 0);
    // With O_EXCL on an existing file, open returns a closed OpenFile instead of throwing and
    // leaves EEXIST in errno.
    const OpenFile again = OpenFile::open(folder / "made", O_RDWR | O_CREAT | O_EXCL, 0600);
    EXPECT_FALSE(again.isOpen());
    EXPECT_EQ(errno, EEXIST);
}

/// A folder holding one of each kind of thing a path may name.
class FileKindsTest : public ::testing::Test {
protected:
    FileKindsTest() {
        // The 0640 mode is read back later through the link, so that check proves the status comes
        // from the target.
        writeText(folder / "file", "12345");
        ::chmod((folder / "file").c_str(), 0640);
        fs::create_directories(folder / "folder" / "inside");
        writeText(folder / "folder" / "inside" / "deep", "x");
        fs::create_symlink(folder / "file", folder / "link");
        fs::create_symlink(folder / "gone", folder / "dangling");
        EXPECT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    }

    TemporaryFolder folder;
};

TEST_F(FileKindsTest, StatusTellsWhatStandsAtAPathWithAndWithoutFollowingLinks) {
    struct Case {
        const char* name;
        std::optional<FileType> itself;
        std::optional<FileType> named;
    };
    const Case cases[] = {
        {"file", FileType::regular, FileType::regular},
        {"folder", FileType::folder, FileType::folder},
        {"link", FileType::symbolicLink, FileType::regular},
        {"dangling", FileType::symbolicLink, std::nullopt},
        {"fifo", FileType::other, FileType::other},
        {"missing", std::nullopt, std::nullopt},
        {"file/inside", std::nullopt, std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // linkStatus describes the path itself, and fileStatus follows links. nullopt means
        // nothing is found, including a dangling target and a path through a file.
        const auto itself = linkStatus(folder / testCase.name);
        const auto named = fileStatus(folder / testCase.name);
        EXPECT_EQ(itself ? std::optional(itself->type) : std::nullopt, testCase.itself);
        EXPECT_EQ(named ? std::optional(named->type) : std::nullopt, testCase.named);
    }
    const FileStatus file = *fileStatus(folder / "link");
    EXPECT_EQ(file.size, 5u);
    EXPECT_EQ(file.permissions, 0640u);
    EXPECT_EQ(file.owner, ::geteuid());
    // Through the link, fileStatus reports the target's inode, which differs from the link's own.
    EXPECT_EQ(file.inode, linkStatus(folder / "file")->inode);
    EXPECT_NE(file.inode, linkStatus(folder / "link")->inode);

    const OpenFile opened = OpenFile::open(folder / "file", O_RDONLY);
    EXPECT_EQ(fileStatus(opened).inode, file.inode);
    // A default OpenFile holds no descriptor, so its status throws EBADF.
    EXPECT_EQ(errorOf([] { fileStatus(OpenFile()); }), EBADF);
    // A loop of links cannot be followed: that is a failure, not nothing.
    fs::create_symlink(folder / "loop", folder / "loop");
    // Unlike a missing path, a link that names itself throws ELOOP instead of giving nullopt.
    EXPECT_EQ(errorOf([&] { fileStatus(folder / "loop"); }), ELOOP);
}

TEST_F(FileKindsTest, RemovingTakesWhatStandsAtThePathAndNeverWhatALinkNames) {
    struct Case {
        const char* name;
        bool removedAsFile;
        int fileError;
    };
    // A file, links and a FIFO go; a folder is not a file; nothing there is no failure.
    const Case cases[] = {
        {"file", true, 0},     {"link", true, 0},         {"dangling", true, 0},     {"fifo", true, 0},
        {"missing", false, 0}, {"file/inside", false, 0}, {"folder", false, EISDIR},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        bool removed = false;
        // removeFile returns whether it removed something. A missing path and a path through a
        // file give false without an error, while a folder throws EISDIR.
        EXPECT_EQ(errorOf([&] { removed = removeFile(folder / testCase.name); }), testCase.fileError);
        EXPECT_EQ(removed, testCase.removedAsFile);
        if (testCase.removedAsFile) {
            EXPECT_FALSE(somethingExistsAt(folder / testCase.name));
        }
    }
    // removeAll takes the whole tree and returns false once nothing is left.
    EXPECT_TRUE(removeAll(folder / "folder"));
    EXPECT_FALSE(somethingExistsAt(folder / "folder"));
    EXPECT_FALSE(removeAll(folder / "folder"));

    TemporaryFolder other;
    writeText(other / "kept", "kept");
    fs::create_symlink(other.path(), folder / "elsewhere");
    // Removing a link to a folder takes only the link.
    EXPECT_TRUE(removeAll(folder / "elsewhere"));
    EXPECT_EQ(readText(other / "kept"), "kept") << "a link goes, not what it names";
}

TEST_F(FileKindsTest, RenamingWithoutReplacingLeavesWhatStandsAtTheTarget) {
    writeText(folder / "other", "other");
    // An occupied target makes the rename return false with both files unchanged. A missing source
    // throws ENOENT instead.
    EXPECT_FALSE(renameWithoutReplacing(folder / "file", folder / "other"));
    EXPECT_EQ(readText(folder / "file"), "12345");
    EXPECT_EQ(readText(folder / "other"), "other");
    EXPECT_TRUE(renameWithoutReplacing(folder / "file", folder / "moved"));
    EXPECT_EQ(readText(folder / "moved"), "12345");
    EXPECT_FALSE(somethingExistsAt(folder / "file"));
    EXPECT_EQ(errorOf([&] { renameWithoutReplacing(folder / "file", folder / "again"); }), ENOENT);
}

TEST_F(FileKindsTest, FoldersAreCreatedAndListedAndModesSet) {
    createFolders(folder / "a" / "b" / "c");
    // Repeating the same chain succeeds, so existing folders are no error, while creating below a
    // file throws.
    createFolders(folder / "a" / "b" / "c");
    EXPECT_EQ(linkStatus(folder / "a" / "b" / "c")->type, FileType::folder);
    EXPECT_NE(errorOf([&] { createFolders(folder / "file" / "below"); }), 0);

    std::vector<fs::path> entries = folderEntries(folder / "folder");
    // Only direct entries are listed, so "inside" appears but "deep" does not. A missing path or a
    // file gives an empty list instead of an error.
    EXPECT_EQ(entries, std::vector<fs::path>{folder / "folder" / "inside"});
    EXPECT_TRUE(folderEntries(folder / "missing").empty());
    EXPECT_TRUE(folderEntries(folder / "file").empty());

    setMode(folder / "a", 0700);
    EXPECT_EQ(linkStatus(folder / "a")->permissions, 0700u);
    EXPECT_EQ(errorOf([&] { setMode(folder / "missing", 0600); }), ENOENT);
}

TEST_F(FileKindsTest, LinksAreReadAndResolved) {
    // linkTarget gives the stored target even when it names nothing, and no value for a non-link
    // or a missing path.
    EXPECT_EQ(linkTarget(folder / "link"), (folder / "file").string());
    EXPECT_EQ(linkTarget(folder / "dangling"), (folder / "gone").string());
    EXPECT_FALSE(linkTarget(folder / "file"));
    EXPECT_FALSE(linkTarget(folder / "missing"));

    const fs::path real = fs::canonical(folder / "file");
    // resolvedPath follows links and ".." to the canonical path, and gives nothing when the end
    // target does not exist.
    EXPECT_EQ(resolvedPath(folder / "link"), real);
    EXPECT_EQ(resolvedPath(folder / "folder" / ".." / "link"), real);
    EXPECT_FALSE(resolvedPath(folder / "dangling"));
    EXPECT_FALSE(resolvedPath(folder / "missing"));
}

TEST_F(FileKindsTest, OnlyARegularFileThatMayRunIsExecutable) {
    writeText(folder / "program", "#!/bin/sh\n");
    ::chmod((folder / "program").c_str(), 0700);
    fs::create_symlink(folder / "program", folder / "program-link");
    ::chmod((folder / "folder").c_str(), 0700);
    // A link to a runnable file counts. A folder with execute permission does not, and neither
    // does the 0640 file.
    EXPECT_TRUE(isExecutableFile(folder / "program"));
    EXPECT_TRUE(isExecutableFile(folder / "program-link"));
    EXPECT_FALSE(isExecutableFile(folder / "file"));
    EXPECT_FALSE(isExecutableFile(folder / "folder"));
    EXPECT_FALSE(isExecutableFile(folder / "missing"));
}

TEST_F(FileKindsTest, AFileIsLockedByOneOpeningAtATime) {
    const OpenFile first = OpenFile::open(folder / "file", O_RDWR);
    const OpenFile second = OpenFile::open(folder / "file", O_RDWR);
    // Both openings belong to this process, yet the second is refused, so the lock is held per
    // opening. A closed OpenFile gives failed.
    EXPECT_EQ(lockExclusively(first), FileLock::acquired);
    EXPECT_EQ(lockExclusively(second), FileLock::heldElsewhere);
    EXPECT_EQ(lockExclusively(OpenFile()), FileLock::failed);
}

} // namespace
} // namespace corvane
