/*
 * Compares screen grabs of real controls to check three things. Keyboard focus must draw a solid
 * ring in the palette's Highlight colour on push buttons, drop-down lists, tab bars and tool
 * buttons. A default button must not look focused. The ring must keep clear of a control's icon
 * and text. place builds a fresh window with the controls and a trailing line edit, and drawn
 * moves the focus with Tab presses before grabbing. Each control is grabbed focused and then
 * unfocused, so whatever differs between the two is the ring. ringPixels counts pixels near the
 * ring colour, while changedPixels and boundsOf find where two grabs differ.
 */
#include "kit/corvane_style.hpp"
#include "qt_support/qt_test_support.hpp"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace corvane {
namespace {

/// A one-colour square, so that the icon's pixels are told apart from the ring's.
QIcon squareIcon() {
    // One flat colour, so the icon's pixels form a single uniform block.
    QPixmap square(16, 16);
    square.fill(Qt::black);
    return QIcon(square);
}

/// A window of its own for each control under test, beside a line edit that takes the focus away.
class FocusRingTest : public ::testing::Test {
protected:
    /// Shows the controls in a new window, in this order, followed by the line edit.
    void place(std::initializer_list<QWidget*> shown) {
        // Assigning a new window deletes the previous one along with its controls, so each call
        // starts from a clean window.
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        for (QWidget* control : shown) {
            layout->addWidget(control);
        }
        // Added after the controls in the layout, so that Tab moves between them and it.
        other = new QLineEdit;
        layout->addWidget(other);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The focus starts on the line edit, so focusing a control always takes Tab presses, as it
        // would for a keyboard user.
        other->setFocus();
    }

    /// The control as drawn with the focus that Tab gives it, or with Tab's focus on the line edit.
    QImage drawn(QWidget* control, bool focused) {
        QWidget* target = focused ? control : other;
        // At most four presses; a cycle of one or two controls and the line edit needs fewer, and
        // if the target is never reached the check below reports it.
        for (int press = 0; press < 4 && QApplication::focusWidget() != target; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(QApplication::focusWidget(), target);
        // Lets the repaint for the focus change happen before the grab.
        QCoreApplication::processEvents();
        // Converted to one format so that pixel values from different grabs compare directly.
        return control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    /// How many pixels have the ring's colour (the selection's), within a little.
    static int ringPixels(const QImage& image, const QColor& ring) {
        // Worked example: for a ring colour of (48, 140, 198), the pixel (60, 130, 210) counts
        // because each channel is within 16, but (70, 140, 198) does not.
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                count += std::abs(pixel.red() - ring.red()) <= 16 &&
                         std::abs(pixel.green() - ring.green()) <= 16 &&
                         std::abs(pixel.blue() - ring.blue()) <= 16;
            }
        }
        return count;
    }

    /// The pixels that differ between two pictures of the same size.
    static std::vector<QPoint> changedPixels(const QImage& before, const QImage& after) {
        std::vector<QPoint> changed;
        for (int y = 0; y < before.height(); ++y) {
            for (int x = 0; x < before.width(); ++x) {
                // Compares raw pixel values, so any change at all counts; both images must have
                // the same size.
                if (before.pixel(x, y) != after.pixel(x, y)) {
                    changed.emplace_back(x, y);
                }
            }
        }
        return changed;
    }

    static QRect boundsOf(const std::vector<QPoint>& points) {
        // Starts as a null rectangle, so no points give an empty bounds, and points (3,4) and
        // (10,2) give an 8 by 3 rectangle at (3,2).
        QRect bounds;
        for (const QPoint& point : points) {
            bounds |= QRect(point, QSize(1, 1));
        }
        return bounds;
    }

    // Declared before `window`, so it is obtained before any window is built.
    QApplication& application = testing::testApplication();
    std::unique_ptr<QWidget> window;
    QLineEdit* other = nullptr;
};

struct Control {
    const char* name;
    std::function<QWidget*()> make;
};

// Five control kinds, each built fresh per test so that every one gets its own window.
const Control controls[] = {
    {"push button", [] { return new QPushButton(QStringLiteral("Back")); }},
    {"drop-down list",
     [] {
         auto* box = new QComboBox;
         box->addItems({QStringLiteral("All Tools"), QStringLiteral("terminal_status")});
         return box;
     }},
    {"tab bar",
     [] {
         auto* bar = new QTabBar;
         bar->addTab(QStringLiteral("General"));
         bar->addTab(QStringLiteral("Privacy"));
         // Lets Tab stop on the tab bar, so it can be given the focus the way drawn gives it.
         bar->setFocusPolicy(Qt::TabFocus);
         return bar;
     }},
    {"tool button with text",
     [] {
         auto* button = new QToolButton;
         button->setIcon(squareIcon());
         button->setText(QStringLiteral("Refresh"));
         // Text beside the icon, so the control has both an icon and text for the ring to avoid.
         button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
         return button;
     }},
    {"flat icon button",
     [] {
         auto* button = new QToolButton;
         button->setIcon(squareIcon());
         // An auto-raised button with an icon only, the flat kind.
         button->setAutoRaise(true);
         return button;
     }},
};

TEST_F(FocusRingTest, EveryKindOfControlShowsASolidRingInTheSelectionColourRoundItsEdge) {
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        QWidget* widget = control.make();
        place({widget});
        // Read from the control's own palette in the active state, the state of the window that
        // place activated.
        const QColor ring = widget->palette().color(QPalette::Active, QPalette::Highlight);
        const QImage focused = drawn(widget, true);
        const QImage unfocused = drawn(widget, false);
        // A ring of the ring's width round the control, or round its current tab: at least the length
        // of the smaller control's outline (the base style's faint mark has none of these pixels).
        const QSize size = widget->size();
        // Worked example: an 80 by 30 button must gain at least 110 ring-coloured pixels when it
        // takes the focus.
        EXPECT_GE(ringPixels(focused, ring) - ringPixels(unfocused, ring), size.width() + size.height())
            << "focused: " << ringPixels(focused, ring) << ", unfocused: " << ringPixels(unfocused, ring);
    }
}

TEST_F(FocusRingTest, TheRingIsNotTheDefaultButtonsMark) {
    auto* back = new QPushButton(QStringLiteral("Back"));
    auto* next = new QPushButton(QStringLiteral("Continue"));
    next->setDefault(true);
    place({back, next});
    const QColor ring = back->palette().color(QPalette::Active, QPalette::Highlight);
    const QImage focusedBack = drawn(back, true);
    // Grabbed as it stands, without moving the focus to it.
    const QImage defaultNext = next->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int outline = back->width() + back->height();
    EXPECT_GE(ringPixels(focusedBack, ring), outline);
    // Worked example: if Back is 80 by 30 the outline is 110, so Back needs at least 110 ring
    // pixels and Continue fewer than 27.
    EXPECT_LT(ringPixels(defaultNext, ring), outline / 4) << "the default button looks focused";
}

TEST_F(FocusRingTest, TheRingLiesOutsideTheControlsContent) {
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        /// The control again with no content (no icon, no text): where the two differ is the content.
        std::function<QWidget*()> makeEmpty;
    };
    // The raised variant gets only the icon and the other gets the icon with text.
    const auto toolButton = [](bool withContent, bool raised) {
        auto* button = new QToolButton;
        button->setAutoRaise(raised);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        if (withContent) {
            button->setIcon(squareIcon());
            button->setText(raised ? QString() : QStringLiteral("Refresh"));
        }
        return button;
    };
    const auto pushButton = [](bool withContent) {
        auto* button = new QPushButton;
        if (withContent) {
            button->setIcon(squareIcon());
            button->setText(QStringLiteral("Refresh"));
        }
        return button;
    };
    const Case cases[] = {
        {"tool button with text", [&] { return toolButton(true, false); },
         [&] { return toolButton(false, false); }},
        {"flat icon button", [&] { return toolButton(true, true); }, [&] { return toolButton(false, true); }},
        {"push button with icon", [&] { return pushButton(true); }, [&] { return pushButton(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = c.make();
        place({widget});
        const QImage focused = drawn(widget, true);
        const QImage unfocused = drawn(widget, false);

        std::unique_ptr<QWidget> empty(c.makeEmpty());
        // Given the exact size of the control under test, so the two grabs line up pixel for
        // pixel.
        empty->setFixedSize(widget->size());
        // The empty control is grabbed without being placed in a window or given the focus.
        const QImage bare = empty->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The bounding box of every pixel that the icon and text change.
        const QRect content = boundsOf(changedPixels(bare, unfocused));
        ASSERT_FALSE(content.isEmpty());

        // Every pixel that changes when the control takes the focus.
        const std::vector<QPoint> ring = changedPixels(unfocused, focused);
        ASSERT_FALSE(ring.empty()) << "the focus does not show";
        int inside = 0;
        for (const QPoint& point : ring) {
            // Tests against the bounding box rather than the exact changed pixels, so the ring may
            // not pass between glyphs either.
            inside += content.contains(point);
        }
        EXPECT_EQ(inside, 0) << "the ring crosses the content " << content.x() << "," << content.y() << " "
                             << content.width() << "x" << content.height() << " of a " << widget->width()
                             << "x" << widget->height() << " control";
    }
}

} // namespace
} // namespace corvane
