/*
 * Checks that FirstRunController keeps its onboarding flag and its session policy in a QSettings
 * store written as an INI file inside a temporary folder. Each test builds a controller over that
 * store and reads needsOnboarding. The completion test also counts needsOnboardingChanged signals
 * and reads the stored keys back, both from the same object and from a second QSettings opened on
 * the same file.
 */
#include "onboarding/first_run_controller.hpp"
#include "qt_support/qt_test_support.hpp"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvane {
namespace {

class FirstRunControllerTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // Because the store lives in the test's own temporary folder, every test starts with no keys.
    // folder is declared first, so it exists before this member uses its path.
    QSettings defaults{folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
};

// Each check builds a fresh controller, so the flag is read from the store. A missing key and an
// explicit false both mean onboarding is needed; only true clears it.
TEST_F(FirstRunControllerTest, NeedsOnboardingUnlessTheFlagIsTrue) {
    EXPECT_TRUE(FirstRunController(defaults).needsOnboarding());
    defaults.setValue(QStringLiteral("onboardingCompleted"), false);
    EXPECT_TRUE(FirstRunController(defaults).needsOnboarding());
    defaults.setValue(QStringLiteral("onboardingCompleted"), true);
    EXPECT_FALSE(FirstRunController(defaults).needsOnboarding());
}

TEST_F(FirstRunControllerTest, CompletionWritesThePolicyAndTheFlag) {
    FirstRunController controller(defaults);
    int changes = 0;
    QObject::connect(&controller, &FirstRunController::needsOnboardingChanged, [&] { ++changes; });
    controller.complete(SessionPolicy::safe);
    EXPECT_FALSE(controller.needsOnboarding());
    // The signal fires once, when needsOnboarding turns from true to false.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(defaults.value(QStringLiteral("sessionPolicy")).toString(), QStringLiteral("safe"));
    EXPECT_TRUE(defaults.value(QStringLiteral("onboardingCompleted")).toBool());

    // A second completion still overwrites the stored policy, but the flag is already set, so no
    // further change is signalled and the count stays at 1.
    controller.complete(SessionPolicy::selective);
    EXPECT_FALSE(controller.needsOnboarding());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(defaults.value(QStringLiteral("sessionPolicy")).toString(), QStringLiteral("selective"));

    // Written through to the file at once.
    QSettings reread(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    EXPECT_TRUE(reread.value(QStringLiteral("onboardingCompleted")).toBool());
}

} // namespace
} // namespace corvane
