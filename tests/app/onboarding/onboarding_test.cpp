/*
 * Tests the four-step onboarding: first the view model on its own, then the widget that shows it.
 * The view model is checked for how integers map to steps and for how next and back stop at the
 * two ends. The view is driven through its object-named buttons, the Return and Enter keys and the
 * policy radio buttons. Every policy it hands to its completion callback is recorded in
 * completions. Helpers find the stacked widget's current page and read that page's title and body
 * labels.
 */
#include "onboarding/onboarding_view.hpp"
#include "qt_support/qt_test_support.hpp"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using Step = OnboardingViewModel::Step;

// Only 0 through 3 map to a step, so there are four steps in the order scope, permission, policy,
// connection. Any other value, such as -1 or 4, gives nullopt.
TEST(OnboardingViewModelTest, StepsFormALine) {
    EXPECT_EQ(OnboardingViewModel::stepFromValue(0), Step::scope);
    EXPECT_EQ(OnboardingViewModel::stepFromValue(3), Step::connection);
    EXPECT_EQ(OnboardingViewModel::stepFromValue(-1), std::nullopt);
    EXPECT_EQ(OnboardingViewModel::stepFromValue(4), std::nullopt);

    OnboardingViewModel model;
    int notifications = 0;
    QObject::connect(&model, &OnboardingViewModel::stepChanged, [&] { ++notifications; });
    EXPECT_EQ(model.step(), Step::scope);
    EXPECT_EQ(model.policy(), SessionPolicy::safe);
    // back on the first step changes nothing and emits no stepChanged signal.
    model.back();
    EXPECT_EQ(model.step(), Step::scope);
    EXPECT_EQ(notifications, 0);
    for (Step expected : {Step::permission, Step::policy, Step::connection}) {
        model.next();
        EXPECT_EQ(model.step(), expected);
    }
    EXPECT_EQ(notifications, 3);
    // next on the last step is likewise ignored, so the count reflects only the three real moves.
    model.next();
    EXPECT_EQ(model.step(), Step::connection);
    EXPECT_EQ(notifications, 3);
}

// application is declared before view, so the QApplication exists before any widget is built;
// SetUp only runs after the members are constructed. The view's callback appends each policy it
// hands over to completions.
class OnboardingViewTest : public ::testing::Test {
protected:
    void SetUp() override { testing::testApplication(); }

    QPushButton* button(const char* name) { return view.findChild<QPushButton*>(QString::fromLatin1(name)); }
    QWidget* currentStep() { return view.findChild<QStackedWidget*>()->currentWidget(); }
    QString title() { return currentStep()->findChild<QLabel*>(QStringLiteral("onboardingTitle"))->text(); }
    // Gives an empty string when the current step has no body label.
    QString body() {
        auto* label = currentStep()->findChild<QLabel*>(QStringLiteral("onboardingBody"));
        // The text as read: the word joiners that keep hyphenated names whole take no room.
        return label ? label->text().remove(QChar(0x2060)) : QString();
    }
    void press(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    QApplication& application = testing::testApplication();
    std::vector<SessionPolicy> completions;
    OnboardingView view{[this](SessionPolicy policy) { completions.push_back(policy); }};
};

// The window stays at 520 by 320. Back is disabled on the first step, and the view model starts
// with the safe policy.
TEST_F(OnboardingViewTest, FirstDisplayShowsTheScopeStep) {
    EXPECT_EQ(view.size(), QSize(520, 320));
    EXPECT_EQ(title(), QStringLiteral("Corvane Bridge"));
    EXPECT_EQ(body(),
              QStringLiteral("Commands run in Apple's Terminal.app. This app does not create a PTY, render a "
                             "terminal, or inspect shell internals."));
    EXPECT_FALSE(button("backButton")->isEnabled());
    EXPECT_EQ(button("primaryButton")->text(), QStringLiteral("Continue"));
    EXPECT_EQ(view.viewModel().policy(), SessionPolicy::safe);
}

// Each press of the primary button moves one step forward from scope. Back is enabled on every
// later step, and the primary button reads Finish only on the connection step.
TEST_F(OnboardingViewTest, ContinueWalksThroughEveryStepAndFinishHandsOverSafe) {
    struct Expected {
        const char* title;
        const char* primary;
    };
    const Expected steps[] = {{"Terminal automation", "Continue"},
                              {"Session policy", "Continue"},
                              {"Local MCP connection", "Finish"}};
    for (const Expected& expected : steps) {
        press("primaryButton");
        EXPECT_EQ(title(), QString::fromLatin1(expected.title));
        EXPECT_EQ(button("primaryButton")->text(), QString::fromLatin1(expected.primary));
        EXPECT_TRUE(button("backButton")->isEnabled());
        EXPECT_EQ(view.size(), QSize(520, 320));
    }
    EXPECT_EQ(body(),
              QStringLiteral("Configure your MCP client to launch the bundled corvane-relay helper over "
                             "stdio. No network port is opened."));
    EXPECT_TRUE(completions.empty());
    // Finish hands over the policy exactly once and leaves the model on the last step.
    press("primaryButton");
    EXPECT_EQ(completions, std::vector<SessionPolicy>{SessionPolicy::safe});
    EXPECT_EQ(view.viewModel().step(), Step::connection);
}

// Three presses reach the connection step, whose body names the relay helper. The label's text is
// laid out at each width and every resulting line is inspected.
TEST_F(OnboardingViewTest, TheRelaysNameIsNeverBrokenAtItsHyphen) {
    for (int step = 0; step < 3; ++step) {
        press("primaryButton");
    }
    const auto* label = currentStep()->findChild<QLabel*>(QStringLiteral("onboardingBody"));
    ASSERT_NE(label, nullptr);
    const QString text = label->text();
    int layouts = 0;
    // The widths run from 80 to 520 px in 2 px steps, 221 layouts in all.
    for (int width = 80; width <= 520; width += 2) {
        QTextLayout layout(text, label->font());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // Each line's share of the text is compared as read. Word joiners are removed, and
            // trimming drops the space at which a line breaks, so a line that breaks at the hyphen
            // would end in "corvane-".
            const QString shown =
                text.mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).trimmed();
            EXPECT_FALSE(shown.endsWith(QStringLiteral("corvane-")))
                << "at " << width << " px: " << shown.toStdString();
        }
        layout.endLayout();
        ++layouts;
    }
    // Fails if the loop never ran, which would make the checks above pass vacuously.
    EXPECT_GT(layouts, 0);
}

// Two presses reach the policy step. Clicking the selective radio changes the model at once.
TEST_F(OnboardingViewTest, ThePolicyChoiceSurvivesGoingBackAndForth) {
    press("primaryButton");
    press("primaryButton");
    auto* picker = currentStep()->findChild<QGroupBox*>(QStringLiteral("policyPicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->title(), QStringLiteral("Default policy"));
    auto* safe = view.findChild<QRadioButton*>(QStringLiteral("policySafe"));
    auto* selective = view.findChild<QRadioButton*>(QStringLiteral("policySelective"));
    EXPECT_EQ(safe->text(), QStringLiteral("Safe: managed sessions only"));
    EXPECT_EQ(selective->text(), QStringLiteral("Selective: existing sessions start read-only"));
    EXPECT_TRUE(safe->isChecked());
    selective->click();
    EXPECT_EQ(view.viewModel().policy(), SessionPolicy::selective);

    press("backButton");
    EXPECT_EQ(title(), QStringLiteral("Terminal automation"));
    // Going back to scope and then forward again rebuilds the policy step, which must still show
    // the selective choice. The model's policy is then handed over on Finish.
    press("backButton");
    press("primaryButton");
    press("primaryButton");
    EXPECT_TRUE(selective->isChecked());
    press("primaryButton");
    press("primaryButton");
    EXPECT_EQ(completions, std::vector<SessionPolicy>{SessionPolicy::selective});
}

TEST_F(OnboardingViewTest, ReturnAdvancesAndFinally) {
    // Key events only reach a shown, active window, so the test waits until the window is active.
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Three Returns move from scope to connection without completing.
    for (int press = 0; press < 3; ++press) {
        QTest::keyClick(&view, Qt::Key_Return);
    }
    EXPECT_EQ(view.viewModel().step(), Step::connection);
    EXPECT_TRUE(completions.empty());
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(completions.size(), 1u);
}

// Starts on the policy step and checks that Return acts on the focused button rather than always
// on the default one.
TEST_F(OnboardingViewTest, ReturnPressesTheFocusedButtonAndElsewhereContinues) {
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    press("primaryButton");
    press("primaryButton");
    ASSERT_EQ(view.viewModel().step(), Step::policy);

    // Back looks focused and Continue looks like the default: Return goes with the focus.
    button("backButton")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button("backButton"), Qt::Key_Return);
    EXPECT_EQ(view.viewModel().step(), Step::permission);
    // Keypad Enter with the keypad modifier acts like Return and goes back one more step, from
    // permission to scope.
    QTest::keyClick(button("backButton"), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(view.viewModel().step(), Step::scope);

    button("primaryButton")->setFocus(Qt::TabFocusReason);
    // Two Returns from scope end on policy. If each Return pressed the button twice, the model
    // would already have reached the last step.
    QTest::keyClick(button("primaryButton"), Qt::Key_Return);
    QTest::keyClick(button("primaryButton"), Qt::Key_Return);
    EXPECT_EQ(view.viewModel().step(), Step::policy) << "each Return presses the button once";

    // On a choice, which is no button to press, Return is the default action.
    auto* safe = view.findChild<QRadioButton*>(QStringLiteral("policySafe"));
    safe->setFocus(Qt::TabFocusReason);
    QTest::keyClick(safe, Qt::Key_Return);
    EXPECT_EQ(view.viewModel().step(), Step::connection);
    EXPECT_TRUE(completions.empty());
}

} // namespace
} // namespace corvane
