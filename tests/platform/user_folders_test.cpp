/*
 * Checks how per-user folders are chosen and guarded: the runtime folder, the private temporary
 * folder, the home and application-support folders, and the snapshot of the environment. The
 * fixture points FolderRules at a run-user base and a temporary root inside its own
 * TemporaryFolder, so the machine's real folders are never touched. userFallback and systemFolder
 * work out the two candidate paths from rules.userId. The tests plant links, files, foreign owners
 * and loose modes at those paths and expect the finders to refuse or repair them.
 * ensurePrivateDirectory's refusal texts are checked on their own.
 */
#include "platform/user_folders.hpp"
#include "support/temporary_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

class UserFoldersTest : public ::testing::Test {
protected:
    // Both bases exist before each test. The per-user folders beneath them are left for each test
    // to create or plant.
    void SetUp() override {
        rules.runUserBase = root / "run-user";
        rules.temporaryRoot = root / "tmp";
        fs::create_directories(rules.runUserBase);
        fs::create_directories(rules.temporaryRoot);
    }

    // The name is "corvane-" followed by the user id inside the temporary root, for example
    // tmp/corvane-1000 for user 1000.
    fs::path userFallback() const {
        return rules.temporaryRoot / ("corvane-" + std::to_string(rules.userId));
    }
    fs::path systemFolder() const { return rules.runUserBase / std::to_string(rules.userId); }

    // lstat does not follow a planted link, so the mode is the path's own. The mask keeps only the
    // permission, setuid, setgid and sticky bits.
    static mode_t modeOf(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }

    TemporaryFolder folder;
    // Members are built in declaration order, so folder exists before root binds to its path and
    // before rules is set up.
    const fs::path& root = folder.path();
    FolderRules rules;
};

TEST_F(UserFoldersTest, RuntimeFolderPrefersTheEnvironment) {
    fs::create_directories(systemFolder());
    auto folder = perUserRuntimeFolder({{"XDG_RUNTIME_DIR", "/some/where"}}, rules);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, fs::path("/some/where"));
}

TEST_F(UserFoldersTest, RuntimeFolderUsesTheSystemFolderWhenItIsTheUsers) {
    fs::create_directories(systemFolder());
    // An empty XDG_RUNTIME_DIR counts as unset, so the user's system folder is chosen and no
    // fallback is created.
    auto folder = perUserRuntimeFolder({{"XDG_RUNTIME_DIR", ""}}, rules);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, systemFolder());
    EXPECT_FALSE(fs::exists(userFallback()));
}

TEST_F(UserFoldersTest, RuntimeFolderFallsBackToAPrivateFolderInTemporaryRoot) {
    // With no environment and no system folder, the fallback is created with mode 0700, and a
    // second call returns the same path.
    auto folder = perUserRuntimeFolder({}, rules);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, userFallback());
    EXPECT_EQ(modeOf(*folder), 0700u);
    // A second look finds the same folder.
    EXPECT_EQ(perUserRuntimeFolder({}, rules), folder);
}

TEST_F(UserFoldersTest, RuntimeFolderSkipsASystemFolderThatIsALink) {
    fs::create_directories(root / "elsewhere");
    // The system folder exists only as a link to another directory, so it is passed over for the
    // fallback.
    fs::create_directory_symlink(root / "elsewhere", systemFolder());
    auto folder = perUserRuntimeFolder({}, rules);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, userFallback());
}

// A named way to plant something at the fallback path before the finders run. The name becomes the
// test-name suffix and is what PrintTo shows.
struct PlantedFallback {
    const char* name;
    void (*plant)(const fs::path& target, const fs::path& root);
};

// Lets googletest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const PlantedFallback& planted, std::ostream* out) {
    *out << planted.name;
}

class UnsafeFallbackTest : public UserFoldersTest, public ::testing::WithParamInterface<PlantedFallback> {};

TEST_P(UnsafeFallbackTest, IsRefusedForRuntimeAndTemporaryFolders) {
    GetParam().plant(userFallback(), root);
    EXPECT_FALSE(perUserRuntimeFolder({}, rules));
    EXPECT_FALSE(privateTemporaryFolder({}, rules));
    // With TMPDIR set to the temporary root, privateTemporaryFolder lands on the same planted
    // path, so it must refuse there as well.
    EXPECT_FALSE(privateTemporaryFolder({{"TMPDIR", rules.temporaryRoot.string()}}, rules));
}

// Three plants: a link to a real directory, a regular file and a dangling link. The last lambda
// names each instantiation after its case.
INSTANTIATE_TEST_SUITE_P(Planted, UnsafeFallbackTest,
                         ::testing::Values(PlantedFallback{"LinkToADirectory",
                                                           [](const fs::path& target, const fs::path& root) {
                                                               fs::create_directories(root / "victim");
                                                               fs::create_directory_symlink(root / "victim",
                                                                                            target);
                                                           }},
                                           PlantedFallback{"RegularFile",
                                                           [](const fs::path& target, const fs::path&) {
                                                               std::ofstream(target) << "x";
                                                           }},
                                           PlantedFallback{"DanglingLink",
                                                           [](const fs::path& target, const fs::path& root) {
                                                               fs::create_symlink(root / "nowhere", target);
                                                           }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserFoldersTest, FolderOwnedBySomeoneElseIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing a folder's owner needs root";
    }
    fs::create_directory(userFallback());
    // Hands the folder to another owner, so the owner check rather than the mode must be what
    // refuses it.
    ASSERT_EQ(::chown(userFallback().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(perUserRuntimeFolder({}, rules));
    EXPECT_FALSE(privateTemporaryFolder({}, rules));

    // A foreign system folder is passed over, and the private fallback is used instead.
    fs::remove(userFallback());
    fs::create_directories(systemFolder());
    ASSERT_EQ(::chown(systemFolder().c_str(), 65534, 65534), 0);
    // A foreign system folder leads to the fallback, whereas a foreign fallback is refused
    // outright.
    EXPECT_EQ(perUserRuntimeFolder({}, rules), userFallback());
}

TEST_F(UserFoldersTest, TemporaryFolderFollowsTmpdir) {
    fs::create_directories(root / "session-tmp");
    auto folder = privateTemporaryFolder({{"TMPDIR", (root / "session-tmp").string()}}, rules);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, root / "session-tmp" / ("corvane-" + std::to_string(rules.userId)));
    EXPECT_EQ(modeOf(*folder), 0700u);

    auto withoutTmpdir = privateTemporaryFolder({}, rules);
    ASSERT_TRUE(withoutTmpdir);
    EXPECT_EQ(*withoutTmpdir, userFallback());
}

TEST_F(UserFoldersTest, OwnFolderWithAnotherModeIsMadePrivate) {
    // Modes that are too open, too closed, fully closed or sticky must each end as exactly 0700
    // with the contents kept. The folder is removed after each round, so the next mode starts
    // fresh.
    for (const mode_t mode : {0777, 0755, 0701, 0500, 0000, 01777}) {
        SCOPED_TRACE(mode);
        fs::create_directory(userFallback());
        std::ofstream(userFallback() / "kept") << "data";
        ASSERT_EQ(::chmod(userFallback().c_str(), mode), 0);

        ASSERT_EQ(privateTemporaryFolder({}, rules), userFallback());
        EXPECT_EQ(modeOf(userFallback()), 0700u);
        EXPECT_TRUE(fs::exists(userFallback() / "kept"));
        fs::remove_all(userFallback());
    }
}

TEST_F(UserFoldersTest, RefusalsSayWhy) {
    std::string problem;
    fs::create_directories(root / "victim");
    fs::create_directory_symlink(root / "victim", root / "link");
    // A link to a directory is refused by name, with the text "is not a folder of its own".
    EXPECT_FALSE(ensurePrivateDirectory(root / "link", rules.userId, &problem));
    EXPECT_NE(problem.find((root / "link").string() + " is not a folder of its own"), std::string::npos)
        << problem;

    // A missing parent makes creation fail, and the system's own text follows "cannot be
    // created:".
    EXPECT_FALSE(ensurePrivateDirectory(root / "missing" / "inner", rules.userId, &problem));
    EXPECT_NE(problem.find("cannot be created: No such file or directory"), std::string::npos) << problem;

    ::chmod((root / "victim").c_str(), 0777);
    // Passing userId + 1 makes the test's own folder look foreign. Its 0777 mode must stay
    // unchanged, so a refusal changes nothing.
    EXPECT_FALSE(ensurePrivateDirectory(root / "victim", rules.userId + 1, &problem));
    EXPECT_NE(problem.find("belongs to user"), std::string::npos) << problem;
    EXPECT_EQ(modeOf(root / "victim"), 0777u) << "someone else's folder is left alone";
}

TEST_F(UserFoldersTest, ExistingPrivateFolderKeepsItsContents) {
    fs::create_directory(userFallback());
    std::ofstream(userFallback() / "kept") << "data";
    ASSERT_TRUE(privateTemporaryFolder({}, rules));
    EXPECT_TRUE(fs::exists(userFallback() / "kept"));
}

TEST(HomeFolderTest, UsesHomeThenTheUserDatabase) {
    // HOME is used when it is set. With an empty map, the answer from the user database must still
    // be a non-empty absolute path.
    EXPECT_EQ(homeFolder({{"HOME", "/home/u"}}), fs::path("/home/u"));
    const fs::path fromDatabase = homeFolder({});
    EXPECT_FALSE(fromDatabase.empty());
    EXPECT_TRUE(fromDatabase.is_absolute()) << fromDatabase;
}

TEST(ApplicationSupportFolderTest, UsesDataHomeThenHome) {
    // XDG_DATA_HOME/Corvane when it is set and not empty; otherwise HOME/.local/share/Corvane. The
    // third call shows that an empty XDG_DATA_HOME is treated like an unset one.
    EXPECT_EQ(applicationSupportFolder({{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}),
              fs::path("/data/Corvane"));
    EXPECT_EQ(applicationSupportFolder({{"HOME", "/home/u"}}), fs::path("/home/u/.local/share/Corvane"));
    EXPECT_EQ(applicationSupportFolder({{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}),
              fs::path("/home/u/.local/share/Corvane"));
}

TEST(CurrentEnvironmentTest, ReadsTheProcessEnvironment) {
    // A value that holds '=' must come back whole as "a=b", so only the first '=' may split name
    // from value.
    ASSERT_EQ(::setenv("CORVANE_FOLDERS_PROBE", "a=b", 1), 0);
    auto environment = currentEnvironment();
    EXPECT_EQ(environment["CORVANE_FOLDERS_PROBE"], "a=b");
    ::unsetenv("CORVANE_FOLDERS_PROBE");
}

} // namespace
} // namespace corvane
