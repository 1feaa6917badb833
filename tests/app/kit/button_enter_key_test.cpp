/*
 * Checks which action Return or keypad Enter sets off, depending on where the focus is. A focused
 * push or tool button reports its own click. A text field or check box lets the key fall through
 * to window-wide Return and Enter shortcuts, which stand for the window's default action. SetUp
 * wires every button's clicked signal and every shortcut's activated signal to append a name to
 * `pressed`, then shows and activates the window. Each case clears `pressed`, moves the focus,
 * sends one key and compares the whole recorded sequence.
 */
#include "qt_support/qt_test_support.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace corvane {
namespace {

/// A window whose Return shortcut is its default action, with a button of each kind and two
/// controls that are no buttons to press.
class ButtonEnterKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The layout is installed on `window`, so each widget added to it is reparented there and
        // `window` deletes the four raw pointers when the fixture is destroyed.
        auto* layout = new QVBoxLayout(&window);
        for (QWidget* widget : std::initializer_list<QWidget*>{push, tool, field, check}) {
            layout->addWidget(widget);
        }
        connect(push, "push");
        connect(tool, "tool");
        // Keypad Enter arrives as Qt::Key_Enter, a different key from Return, so each of the two
        // keys needs its own shortcut.
        for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
            auto* shortcut = new QShortcut(key, &window);
            // With this context the shortcut fires wherever the focus lies inside `window`,
            // including the line edit and the check box.
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            QObject::connect(shortcut, &QShortcut::activated, [this] { pressed.push_back("default"); });
        }
        window.show();
        // Shortcuts need an active window, and the ASSERT stops the test before the cases run
        // against a window that never became active.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // `name` is captured by value, so each lambda keeps its own copy after this call returns.
    void connect(QAbstractButton* button, std::string name) {
        QObject::connect(button, &QAbstractButton::clicked, [this, name] { pressed.push_back(name); });
    }

    // Declared before `window` so that it is obtained before any widget member is constructed.
    QApplication& application = testing::testApplication();
    QWidget window;
    QPushButton* push = new QPushButton(QStringLiteral("Back"));
    QToolButton* tool = new QToolButton;
    QLineEdit* field = new QLineEdit;
    QCheckBox* check = new QCheckBox(QStringLiteral("Busy"));
    std::vector<std::string> pressed;
};

TEST_F(ButtonEnterKeyTest, EnterPressesTheFocusedButtonAndOnOtherControlsIsTheDefaultAction) {
    struct Case {
        const char* name;
        QWidget* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> pressed;
    };
    // Shift+Return must press nothing: neither the button nor the shortcuts, whose key sequences
    // carry no modifier, react to it.
    const Case cases[] = {
        {"Return on a push button", push, Qt::Key_Return, Qt::NoModifier, {"push"}},
        {"keypad Enter on a push button", push, Qt::Key_Enter, Qt::KeypadModifier, {"push"}},
        {"Return on a tool button", tool, Qt::Key_Return, Qt::NoModifier, {"tool"}},
        {"Shift+Return on a push button", push, Qt::Key_Return, Qt::ShiftModifier, {}},
        {"Return in a text field", field, Qt::Key_Return, Qt::NoModifier, {"default"}},
        {"Return on a check box", check, Qt::Key_Return, Qt::NoModifier, {"default"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pressed.clear();
        // TabFocusReason makes the focus look as if the keyboard had moved it there.
        c.focus->setFocus(Qt::TabFocusReason);
        QTest::keyClick(c.focus, c.key, c.modifiers);
        // Comparing whole vectors catches an extra press as well as a missing one, for example
        // {"push", "default"} when only {"push"} is expected.
        EXPECT_EQ(pressed, c.pressed);
    }
}

} // namespace
} // namespace corvane
