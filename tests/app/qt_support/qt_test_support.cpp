/*
 * Creates the test program's single QApplication on first use, with the application style and
 * button key handling installed. It also offers a wait that polls a condition while pumping the
 * event loop, and it tells the leak sanitizer which library's leaks to ignore.
 */
#include "qt_support/qt_test_support.hpp"

#include "kit/button_enter_key.hpp"
#include "kit/corvane_style.hpp"

#include <QThread>
#include <cstdlib>

// Under the leak checker: the system font library that Qt loads keeps allocations it never frees.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace corvane::testing {

QApplication& testApplication() {
    // argc and argv are static because QApplication keeps referring to them for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "corvane_app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        // An existing QT_QPA_PLATFORM is left untouched, so a run can pick another platform; only
        // an unset variable becomes offscreen.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        auto* made = new QApplication(argc, argv);
        useApplicationStyle();
        useButtonEnterKey();
        return made;
    }();
    return *application;
}

// Checks the condition first, so a condition that already holds returns true even with a zero
// limit. Otherwise, between checks, it processes events for up to 20 ms and sleeps 2 ms. It gives
// up on the first failed check after the deadline.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace corvane::testing
